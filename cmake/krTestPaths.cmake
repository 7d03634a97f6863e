# The generated source behind tests/support/krTestPaths.h: the only object of the tests and benchmarks whose
# text depends on where the checkout and the build are.
set(_kr_paths_cpp ${CMAKE_BINARY_DIR}/generated/krTestPaths.cpp)
set(_kr_path_entries "")
macro(_kr_path name value)
  string(APPEND _kr_path_entries "    {\"${name}\", \"${value}\"},\n")
endmacro()
macro(_kr_target_path name target genex)
  _kr_path(${name} "$<$<TARGET_EXISTS:${target}>:$<${genex}:${target}>>")
endmacro()
_kr_path(source "${CMAKE_SOURCE_DIR}")
_kr_path(build "${CMAKE_BINARY_DIR}")
_kr_path(markets "${CMAKE_SOURCE_DIR}/tradesim/markets")
_kr_path(testplugins "${CMAKE_BINARY_DIR}/testplugins")
_kr_target_path(krCurrency krCurrency TARGET_FILE)
_kr_target_path(vexal vexal TARGET_FILE)
_kr_target_path(vexalProbe vexalProbe TARGET_FILE)
_kr_target_path(QtCore Qt6::Core TARGET_FILE)
_kr_target_path(krAlgo krAlgo TARGET_FILE)
_kr_target_path(krAlgoDir krAlgo TARGET_FILE_DIR)
_kr_target_path(krRFSDir krRFS TARGET_FILE_DIR)
file(GENERATE OUTPUT ${_kr_paths_cpp} CONTENT "#include \"krTestPaths.h\"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace krtest {

const char* Path(const char* name)
{
  static const struct { const char* name; const char* path; } kPaths[] = {
${_kr_path_entries}  };
  for (const auto& p : kPaths)
    if (std::strcmp(p.name, name) == 0) return p.path;
  std::fprintf(stderr, \"krtest::Path: no path named %s\\n\", name);
  std::abort();
}

}  // namespace krtest
")
add_library(krTestPaths STATIC ${_kr_paths_cpp})
target_include_directories(krTestPaths PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(krTestPaths PUBLIC Qt6::Core)
