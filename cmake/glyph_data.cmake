# The reference data of the gaiji recognizer, glyphs.dat, made at build
# time by makeglyphs (tools/glyphs) from the fonts of Debian packages:
#
#   unifont                 /usr/share/unifont/unifont.hex, unifont_jp.hex
#   fonts-ipafont-mincho    IPA Mincho       fonts-ipafont-gothic  IPA Gothic
#   fonts-hanazono          Hanazono Mincho A and B
#   fonts-noto-cjk          Noto Sans CJK JP and Noto Serif CJK JP
#
# (tools/install-deps glyphs). The data lies beside dictbake-preview in
# the build tree, which looks for it beside itself and in
# ../share/dictbake. No other font goes into it: the others are what the
# recognizer is measured on (docs/recognizer.md). A cross build runs the
# build machine's own makeglyphs, built from tools/glyphs alone. Sets
# DICTBAKE_GLYPH_DATA (the file, or empty when it cannot be made) and
# DICTBAKE_GLYPH_REFS (the references drawn, glyph_hex.h).
set(DICTBAKE_GLYPH_DATA "")
set(DICTBAKE_GLYPH_REFS "")

set(GLYPH_FONT_NAMES UNIFONT UNIFONT_JP IPA_MINCHO IPA_GOTHIC HANAZONO_A HANAZONO_B NOTO_SANS NOTO_SERIF)
find_file(GLYPH_UNIFONT unifont.hex PATHS /usr/share/unifont NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_UNIFONT_JP unifont_jp.hex PATHS /usr/share/unifont NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_IPA_MINCHO ipam.ttf PATHS /usr/share/fonts/opentype/ipafont-mincho NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_IPA_GOTHIC ipag.ttf PATHS /usr/share/fonts/opentype/ipafont-gothic NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_HANAZONO_A HanaMinA.ttf PATHS /usr/share/fonts/truetype/hanazono NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_HANAZONO_B HanaMinB.ttf PATHS /usr/share/fonts/truetype/hanazono NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_NOTO_SANS NotoSansCJK-Regular.ttc PATHS /usr/share/fonts/opentype/noto NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(GLYPH_NOTO_SERIF NotoSerifCJK-Regular.ttc PATHS /usr/share/fonts/opentype/noto NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(GLYPH_MISSING "")
foreach(name ${GLYPH_FONT_NAMES})
  if(NOT GLYPH_${name})
    list(APPEND GLYPH_MISSING ${name})
  endif()
endforeach()

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(GLYPH_TOOLS_DIR ${CMAKE_BINARY_DIR}/glyph-tools)
  set(MAKEGLYPHS ${GLYPH_TOOLS_DIR}/makeglyphs)
  ExternalProject_Add(glyph_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/glyphs
    BINARY_DIR ${GLYPH_TOOLS_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${MAKEGLYPHS})
  # The target runs the tools' own build; the file makes the data follow
  # a new makeglyphs (a target of ExternalProject gives no file to follow).
  set(MAKEGLYPHS_TARGET glyph_tools ${MAKEGLYPHS})
  # The build machine's FreeType, as the tools' own build will find it.
  find_path(GLYPH_FREETYPE ft2build.h PATHS /usr/include/freetype2 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
elseif(TARGET makeglyphs)
  set(MAKEGLYPHS $<TARGET_FILE:makeglyphs>)
  set(MAKEGLYPHS_TARGET makeglyphs)
  set(GLYPH_FREETYPE ON)
else()
  set(GLYPH_FREETYPE OFF)
endif()

if(NOT GLYPH_FREETYPE)
  list(APPEND GLYPH_MISSING FreeType)
endif()
if(GLYPH_MISSING)
  list(JOIN GLYPH_MISSING ", " GLYPH_MISSING)
  message(WARNING "The reference data of the gaiji recognizer cannot be made (missing: "
                  "${GLYPH_MISSING}; tools/install-deps glyphs): dictbake-preview makes no guesses")
  return()
endif()

set(DICTBAKE_GLYPH_DATA ${CMAKE_BINARY_DIR}/src/preview/glyphs.dat)
set(DICTBAKE_GLYPH_REFS ${CMAKE_BINARY_DIR}/glyph-refs.hex)
set(GLYPH_SOURCES
  hex:${GLYPH_UNIFONT} hex:${GLYPH_UNIFONT_JP}
  font:${GLYPH_IPA_MINCHO} font:${GLYPH_IPA_GOTHIC}
  font:${GLYPH_HANAZONO_A} font:${GLYPH_HANAZONO_B}
  font:${GLYPH_NOTO_SANS}:0 font:${GLYPH_NOTO_SERIF}:0)
set(GLYPH_FONT_FILES)
foreach(name ${GLYPH_FONT_NAMES})
  list(APPEND GLYPH_FONT_FILES ${GLYPH_${name}})
endforeach()
add_custom_command(
  OUTPUT ${DICTBAKE_GLYPH_DATA} ${DICTBAKE_GLYPH_REFS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/src/preview
  COMMAND ${MAKEGLYPHS} ${DICTBAKE_GLYPH_DATA} ${DICTBAKE_GLYPH_REFS} ${GLYPH_SOURCES}
  DEPENDS ${MAKEGLYPHS_TARGET} ${GLYPH_FONT_FILES}
  COMMENT "Reference data of the gaiji recognizer (glyphs.dat)"
  VERBATIM)
add_custom_target(glyph_data ALL DEPENDS ${DICTBAKE_GLYPH_DATA})
add_dependencies(dictbake-preview glyph_data)
