#pragma once

// What a test puts into the process's registries it takes out again, and only that: a scope per registration,
// so an assertion that ends the test early leaves nothing behind either (the test listener checks).

#include "krActions.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTranslateConst.h"

#include <QString>

#include <functional>

// Registers T by its class name unless a class of that name is there (the package's own, say); the scope's end
// unregisters it only when this scope registered it.
template <class T> class TScopedClassRegistration
{
public:
  TScopedClassRegistration()
      : fName(QString::fromLatin1(T::staticMetaObject.className())),
        fAdded(!TClassRegistry::Instance().IsRegistered(fName))
  {
    if (fAdded)
      RegisterClass<T>();
  }
  ~TScopedClassRegistration()
  {
    if (fAdded)
      TClassRegistry::Instance().Unregister(fName);
  }
  TScopedClassRegistration(const TScopedClassRegistration&) = delete;
  TScopedClassRegistration& operator=(const TScopedClassRegistration&) = delete;
  bool Added() const { return fAdded; }

private:
  QString fName;
  bool fAdded;
};

// Installs a dialog service for the scope; the one installed before comes back at its end.
class TScopedDialogService
{
public:
  explicit TScopedDialogService(IDialogService* service) : fBefore(&DialogService()) { SetDialogService(service); }
  ~TScopedDialogService()
  {
    SetDialogService(nullptr);
    if (&DialogService() != fBefore)
      SetDialogService(fBefore);
  }
  TScopedDialogService(const TScopedDialogService&) = delete;
  TScopedDialogService& operator=(const TScopedDialogService&) = delete;

private:
  IDialogService* fBefore;
};

// Installs a browse opener for the scope; the one installed before comes back at its end.
class TScopedBrowseOpener
{
public:
  explicit TScopedBrowseOpener(IKelBrowseOpener* opener) : fBefore(TKelActionEnvironment::BrowseOpener())
  {
    TKelActionEnvironment::SetBrowseOpener(opener);
  }
  ~TScopedBrowseOpener() { TKelActionEnvironment::SetBrowseOpener(fBefore); }
  TScopedBrowseOpener(const TScopedBrowseOpener&) = delete;
  TScopedBrowseOpener& operator=(const TScopedBrowseOpener&) = delete;

private:
  IKelBrowseOpener* fBefore;
};

// Changes the layer options for the scope (TDovrManager::LayerOptions); the value before comes back at its end.
class TScopedLayerOptions
{
public:
  using TChange = std::function<void(TLayerOptions&)>;
  explicit TScopedLayerOptions(const TChange& change = {}) : fBefore(TDovrManager::LayerOptions())
  {
    if (change)
      Change(change);
  }
  ~TScopedLayerOptions() { TDovrManager::SetLayerOptions(fBefore); }
  TScopedLayerOptions(const TScopedLayerOptions&) = delete;
  TScopedLayerOptions& operator=(const TScopedLayerOptions&) = delete;
  // Changes the options of now (those of a terminal started inside the scope too).
  static void Change(const TChange& change)
  {
    TLayerOptions options = TDovrManager::LayerOptions();
    change(options);
    TDovrManager::SetLayerOptions(std::move(options));
  }

private:
  TLayerOptions fBefore;
};

// The translatable constants (their texts, translations and order) as the scope found them come back at its end: a
// test that registers, re-registers or translates texts of its own leaves the process's texts as they were.
class TScopedConsts
{
public:
  TScopedConsts() : fBefore(TConsts::Instance()) {}
  ~TScopedConsts() { TConsts::Instance() = fBefore; }
  TScopedConsts(const TScopedConsts&) = delete;
  TScopedConsts& operator=(const TScopedConsts&) = delete;

private:
  TConsts fBefore;
};
