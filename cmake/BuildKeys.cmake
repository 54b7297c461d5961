# The enciphering keys of the build: settings with our default values, shared by every
# reader that holds them (addonseek, the runtime's configuration and add-on families, the
# fuzz targets), and the one routine that scrambles a key for a generated header. Each
# reader keeps its own scrambling rule and undoes it in its own code; no key is ever
# written out as plain text.
#
#   IMGKIT_PLUGIN_LIST_KEY   8 ASCII characters, DES key text of plugin.plg
#   IMGKIT_PLUGIN_ATTR_KEY   8 ASCII characters, DES key text of __attr.plg
#   IMGKIT_CONFIG_KEY        64 hexadecimal digits, the AES-256 configuration key
#   the list public key      cmake/ListSigningKey.cmake
#
# imgkit_check_build_keys()
#   stops the configuration on a key of the wrong form.
# imgkit_scramble_hex(<hex> <rule> <out var>)
#   the bytes given as hexadecimal text, each replaced by the value of <rule> (a math
#   expression in which <byte> is the byte and <i> its index, taken mod 256), as a
#   comma-separated list of hexadecimal numbers for a C++ array.
include(${CMAKE_CURRENT_LIST_DIR}/ListSigningKey.cmake)

set(IMGKIT_PLUGIN_LIST_KEY "Nq7#vT2k" CACHE STRING "DES key text of the plugin list (8 ASCII characters)")
set(IMGKIT_PLUGIN_ATTR_KEY "pW4!zR8m" CACHE STRING "DES key text of the add-on attribute files (8 ASCII characters)")
set(IMGKIT_CONFIG_KEY "482a39b6bc2dbb4e6470de384abf2ed5c3956e86161541756333a5c1fdb59076"
    CACHE STRING "AES-256 key of the product configuration cipher (64 hexadecimal digits)")
mark_as_advanced(IMGKIT_PLUGIN_LIST_KEY IMGKIT_PLUGIN_ATTR_KEY IMGKIT_CONFIG_KEY)

function(imgkit_check_build_keys)
  foreach(k IMGKIT_PLUGIN_LIST_KEY IMGKIT_PLUGIN_ATTR_KEY)
    string(LENGTH "${${k}}" len)
    if(NOT len EQUAL 8)
      message(FATAL_ERROR "${k} must be 8 characters")
    endif()
  endforeach()
  string(LENGTH "${IMGKIT_CONFIG_KEY}" len)
  if(NOT IMGKIT_CONFIG_KEY MATCHES "^[0-9a-fA-F]+$" OR NOT len EQUAL 64)
    message(FATAL_ERROR "IMGKIT_CONFIG_KEY must be 64 hexadecimal digits")
  endif()
endfunction()

function(imgkit_scramble_hex hex rule outvar)
  string(LENGTH "${hex}" n)
  math(EXPR last "${n} / 2 - 1")
  set(items "")
  if(last GREATER_EQUAL 0)
    foreach(i RANGE 0 ${last})
      math(EXPR pos "${i} * 2")
      string(SUBSTRING "${hex}" ${pos} 2 byte)
      string(REPLACE "<byte>" "0x${byte}" expr "${rule}")
      string(REPLACE "<i>" "${i}" expr "${expr}")
      math(EXPR v "(${expr}) & 255" OUTPUT_FORMAT HEXADECIMAL)
      list(APPEND items "${v}")
    endforeach()
  endif()
  string(REPLACE ";" ", " joined "${items}")
  set(${outvar} "${joined}" PARENT_SCOPE)
endfunction()
