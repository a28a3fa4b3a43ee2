# retrivo_library(NAME DEPS dep...)
# One static library per subsystem folder: every .cpp below the folder belongs to it.
function(retrivo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# retrivo_test(NAME LIBS lib... [DEFS def...])
# One GoogleTest program per tests/ subfolder, from every .cpp in that folder.
function(retrivo_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    RETRIVO_SHARED_DATA_DIR="${RETRIVO_SHARED_DATA_DIR}"
    RETRIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RETRIVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ${ARG_DEFS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
