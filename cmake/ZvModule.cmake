# zv_module(<name> [DEPS module...] [LIBS target...] [PCH header...])
#
# One library per module directory, target zv_<name>, built from every .cpp below the directory (a subdirectory
# with a CMakeLists.txt of its own is a module of its own).
# Files are sorted by their suffix, so that adding a test or a fuzz target never touches a CMake file:
#   *_test.cpp              unit tests         -> zv_<name>_tests
#   *_concurrency_test.cpp  concurrency tests  -> zv_<name>_concurrency_tests  (label concurrency; TSan build)
#   *_itest.cpp             integration tests  -> zv_<name>_itests             (label integration)
#   *_netns_test.cpp        namespace tests    -> zv_<name>_netns_tests        (label integration-netns)
#   *_test_support.cpp      fixtures shared by the module's test programs: compiled once, linked into each;
#                           a module made of nothing else (app/platform/testing) is itself the library
# Test discovery takes one label only, and ctest -L matches labels as regular expressions: the namespace tests'
# label is selected both by -L integration and by -L netns.
#   *_ctest.c               left out: a test written in C that the module's own CMakeLists.txt builds
#   main.cpp                left out: a program's entry, which the module's own CMakeLists.txt builds
#   *_fuzz.cpp              libFuzzer targets  -> zv_fuzz_<file>; without ZV_FUZZ they run over their corpus
#                           directory <dir>/fuzz_corpus/<file>/ as a plain test
# Includes are rooted at the repository: #include "core/runtime/error.hpp".
# Test programs link ZV_TEST_MAIN when a directory sets it (the application's tests run inside a Qt application
# object), else GoogleTest's own main.
set(ZV_FUZZ_DRIVER ${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cpp)
# A test program compiles its files eight to a unit: they share the heavy headers (GoogleTest, Asio, Qt), which
# are then parsed once a batch. File-local names of a module's test files are therefore unique within the
# program; the types of their anonymous namespaces no longer sit in a main file, which -Wsubobject-linkage would
# take for a header's.
option(ZV_TEST_UNITY "Compile the test programs as unity builds" ON)

function(_zv_add_test_exe exe labels)
  set(sources ${ARGN})
  add_executable(${exe} ${sources})
  if(ZV_TEST_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${exe} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
  if(TARGET ${ZV_MODULE_TARGET}_test_support)
    target_link_libraries(${exe} PRIVATE ${ZV_MODULE_TARGET}_test_support)
  endif()
  if(ZV_TEST_MAIN)
    target_link_libraries(${exe} PRIVATE ${ZV_MODULE_TARGET} ${ZV_TEST_MAIN})
  else()
    target_link_libraries(${exe} PRIVATE ${ZV_MODULE_TARGET} GTest::gmock_main)
  endif()
  # Router protocols (PCP, NAT-PMP, UPnP) run only inside the tests' own network namespaces, never on the
  # machine's network.
  gtest_discover_tests(${exe} TEST_PREFIX "${ZV_MODULE_NAME}." DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT 600 ENVIRONMENT "ZV_ROUTER_PROTOCOLS=namespaces-only")
endfunction()

# The files below the current directory that belong to it: a subdirectory with a CMakeLists.txt of its own is
# another module (a feature's ui/ half) and is left out.
function(_zv_own_files out)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARGN})
  foreach(n ${nested})
    get_filename_component(dir ${n} DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${dir}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(zv_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;PCH" ${ARGN})
  _zv_own_files(all ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources)
  set(unit)
  set(conc)
  set(integ)
  set(netns)
  set(fuzz)
  set(support)
  foreach(f ${all})
    if(f MATCHES "_ctest\\.c$" OR f MATCHES "/main\\.cpp$")
      continue()
    elseif(f MATCHES "_netns_test\\.cpp$")
      list(APPEND netns ${f})
    elseif(f MATCHES "_concurrency_test\\.cpp$")
      list(APPEND conc ${f})
    elseif(f MATCHES "_test_support\\.cpp$")
      list(APPEND support ${f})
    elseif(f MATCHES "_itest\\.cpp$")
      list(APPEND integ ${f})
    elseif(f MATCHES "_test\\.(cpp|c)$")
      list(APPEND unit ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz ${f})
    elseif(NOT f MATCHES "_bench\\.cpp$")
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  if(NOT lib_sources)
    set(lib_sources ${support})
    set(support)
  endif()

  set(target zv_${name})
  if(lib_sources)
    add_library(${target} STATIC ${lib_sources})
    set(scope PUBLIC)
    if(CMAKE_AUTOMOC)
      # Qt's moc must see every header that declares a QObject, not only those named like a source file.
      _zv_own_files(headers ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
      target_sources(${target} PRIVATE ${headers})
    endif()
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  foreach(d ${M_DEPS})
    target_link_libraries(${target} ${scope} zv_${d})
  endforeach()
  if(M_LIBS)
    target_link_libraries(${target} ${scope} ${M_LIBS})
  endif()
  if(M_PCH AND lib_sources)
    target_precompile_headers(${target} PRIVATE ${M_PCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZV_MODULES ${target})

  foreach(f ${fuzz})
    get_filename_component(stem ${f} NAME_WE)
    get_filename_component(dir ${f} DIRECTORY)
    set(exe zv_fuzz_${stem})
    if(ZV_FUZZ)
      add_executable(${exe} ${f})
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzz_targets ${exe})
    elseif(ZV_TESTS)
      add_executable(${exe} ${f} ${ZV_FUZZ_DRIVER})
      add_test(NAME ${name}.fuzz_corpus.${stem} COMMAND ${exe} ${dir}/fuzz_corpus/${stem})
      set_tests_properties(${name}.fuzz_corpus.${stem} PROPERTIES LABELS "unit;fuzz" TIMEOUT 600)
    endif()
    if(TARGET ${exe})
      target_link_libraries(${exe} PRIVATE ${target})
    endif()
  endforeach()

  if(NOT ZV_TESTS)
    return()
  endif()
  set(ZV_MODULE_TARGET ${target})
  set(ZV_MODULE_NAME ${name})
  if(support)
    add_library(${target}_test_support OBJECT ${support})
    target_link_libraries(${target}_test_support PUBLIC ${target} GTest::gmock)
  endif()
  if(unit)
    _zv_add_test_exe(${target}_tests "unit" ${unit})
  endif()
  if(conc)
    _zv_add_test_exe(${target}_concurrency_tests "concurrency" ${conc})
    add_dependencies(concurrency_tests ${target}_concurrency_tests)
  endif()
  if(integ)
    _zv_add_test_exe(${target}_itests "integration" ${integ})
  endif()
  if(netns)
    _zv_add_test_exe(${target}_netns_tests "integration-netns" ${netns})
  endif()
endfunction()
