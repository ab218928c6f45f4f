# Compiler flags shared by every target of the project.
add_library(quillar_warnings INTERFACE)
target_compile_options(quillar_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(QUILLAR_WERROR)
  target_compile_options(quillar_warnings INTERFACE -Werror)
endif()

# The fuzz build instruments every library the fuzz targets link (coverage for libFuzzer, plus
# the sanitizers), so a target never needs its own copy of the sources it reaches.
if(QUILLAR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QUILLAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# quillar_library(name SOURCES ... DEPS ...): a static library with the project's warnings.
function(quillar_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE quillar_warnings ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
endfunction()
