// A stand-in terminal package: it prints what the launcher handed it, so a
// process test can see the options arrive past the application object.

#include <cstdio>

extern "C" __attribute__((visibility("default"))) bool
VexalInitialize(unsigned long long, const char* title, const char* interfaceId, const char* helpFile, const char* roles)
{
  std::printf("title=%s\ninterface=%s\nhelp=%s\nroles=%s\n", title, interfaceId, helpFile, roles);
  std::fflush(stdout);
  return true;
}

extern "C" __attribute__((visibility("default"))) void VexalRun() {}
