# Boost.JSON from its own sources, for the builds whose code cannot link Debian's binary of it
# (libc++) or wants it built with its own flags (the fuzz build's coverage and sanitizers): one
# translation unit of this build compiles the library, and every target that links Boost::json
# gets it with the headers.
find_package(Boost 1.81 REQUIRED)
set(ZIVRA_BOOST_JSON_SOURCE ${CMAKE_BINARY_DIR}/generated/boost_json.cpp)
file(CONFIGURE OUTPUT ${ZIVRA_BOOST_JSON_SOURCE} CONTENT "#include <boost/json/src.hpp>\n")
add_library(zivra_boost_json STATIC ${ZIVRA_BOOST_JSON_SOURCE})
target_link_libraries(zivra_boost_json PUBLIC Boost::headers)
target_compile_definitions(zivra_boost_json PUBLIC BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
# Boost's own code is not held to the project's warnings.
target_compile_options(zivra_boost_json PRIVATE -w)
add_library(Boost::json ALIAS zivra_boost_json)

