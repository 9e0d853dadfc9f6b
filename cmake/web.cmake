# The page and its chart library are laid out in share/zivra/web beside the binary.
set(ZIVRA_WEB_SRC ${CMAKE_SOURCE_DIR}/web)
set(ZIVRA_WEB_OUT ${ZIVRA_OUT}/share/zivra/web)
file(GLOB_RECURSE ZIVRA_WEB_SOURCES CONFIGURE_DEPENDS
     ${ZIVRA_WEB_SRC}/*.html ${ZIVRA_WEB_SRC}/*.css
     ${ZIVRA_WEB_SRC}/*.js ${ZIVRA_WEB_SRC}/*.mjs
     ${ZIVRA_WEB_SRC}/*.svg ${ZIVRA_WEB_SRC}/*.json)
list(FILTER ZIVRA_WEB_SOURCES EXCLUDE REGEX "/node_modules/")

find_program(NODE node REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/web.stamp
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-web.sh ${ZIVRA_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/web.stamp
  DEPENDS ${ZIVRA_WEB_SOURCES} ${ZIVRA_WEB_SRC}/package-lock.json
  COMMENT "Laying out the interface page"
  VERBATIM)
add_custom_target(zivra_web ALL DEPENDS ${CMAKE_BINARY_DIR}/web.stamp)
