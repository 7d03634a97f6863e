#pragma once

// Action names the code looks up, as constants. A module's header lists each name once with the form that declares
// it, X(form, Name); from that list come the constants (QLatin1String, named as the action) and the rows a test
// checks against the loaded forms, so a name cannot be looked up without being checked.
//
//   #define CU_EXAMPLE_ACTIONS(X) X(mdlExample, ExampleOpen) X(mdlExample, ExampleClose)
//   namespace ExampleAction {
//   CU_EXAMPLE_ACTIONS(KR_ACTION_NAME)
//   inline constexpr TActionNameRow All[] = {CU_EXAMPLE_ACTIONS(KR_ACTION_ROW)};
//   }

#include <QLatin1String>

// A name and the form (the module's object name, or the main window's) that declares it.
struct TActionNameRow
{
  const char* Form;
  const char* Name;
};

#define KR_ACTION_NAME(form, name) inline constexpr QLatin1String name{#name};
#define KR_ACTION_ROW(form, name) TActionNameRow{#form, #name},
