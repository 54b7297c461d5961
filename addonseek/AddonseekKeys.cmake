# The registry keys of the add-on lookup: build settings with our default values, compiled
# in scrambled form (never as plain text) into a generated header.
#
#   IMGKIT_PLUGIN_LIST_KEY         8 ASCII characters, DES key text of plugin.plg
#   IMGKIT_PLUGIN_ATTR_KEY         8 ASCII characters, DES key text of __attr.plg
#   IMGKIT_CONFIG_KEY              64 hexadecimal digits, the AES-256 configuration key
#   the list public key            from cmake/ListSigningKey.cmake: a release's key, the
#                                  committed test key (test builds), or the build's own
#
# addonseek_generate_keys(<dir>) writes <dir>/addonseek_keys.h and sets, for the tools and
# tests of the tree:
#   ADDONSEEK_DEFAULT_KEYS       1 when the three cipher keys keep their default values
#                                (the committed fixtures are enciphered with those), else 0
#   ADDONSEEK_LIST_KEY_SOURCE    "release", "test" or "generated"
#   ADDONSEEK_LIST_KEY_FILE      the private key file of a generated pair, else ""
include(${CMAKE_SOURCE_DIR}/cmake/ListSigningKey.cmake)

set(IMGKIT_PLUGIN_LIST_KEY "Nq7#vT2k" CACHE STRING "DES key text of the plugin list (8 ASCII characters)")
set(IMGKIT_PLUGIN_ATTR_KEY "pW4!zR8m" CACHE STRING "DES key text of the add-on attribute files (8 ASCII characters)")
set(IMGKIT_CONFIG_KEY "482a39b6bc2dbb4e6470de384abf2ed5c3956e86161541756333a5c1fdb59076"
    CACHE STRING "AES-256 key of the product configuration cipher (64 hexadecimal digits)")
set(ADDONSEEK_DEFAULT_KEYS 0 CACHE INTERNAL "")
if(IMGKIT_PLUGIN_LIST_KEY STREQUAL "Nq7#vT2k" AND IMGKIT_PLUGIN_ATTR_KEY STREQUAL "pW4!zR8m"
   AND IMGKIT_CONFIG_KEY STREQUAL "482a39b6bc2dbb4e6470de384abf2ed5c3956e86161541756333a5c1fdb59076")
  set(ADDONSEEK_DEFAULT_KEYS 1 CACHE INTERNAL "")
endif()
mark_as_advanced(IMGKIT_PLUGIN_LIST_KEY IMGKIT_PLUGIN_ATTR_KEY IMGKIT_CONFIG_KEY)

# Scrambles a byte string given as hex: byte i is xored with (seed + step * i) mod 256.
function(_addonseek_scramble_hex hex seed step outvar)
  string(LENGTH "${hex}" n)
  math(EXPR last "${n} / 2 - 1")
  set(items "")
  if(last GREATER_EQUAL 0)
    foreach(i RANGE 0 ${last})
      math(EXPR pos "${i} * 2")
      string(SUBSTRING "${hex}" ${pos} 2 byte)
      math(EXPR v "(0x${byte} ^ ((${seed} + ${step} * ${i}) % 256)) & 255" OUTPUT_FORMAT HEXADECIMAL)
      list(APPEND items "${v}")
    endforeach()
  endif()
  string(REPLACE ";" ", " joined "${items}")
  set(${outvar} "${joined}" PARENT_SCOPE)
endfunction()

function(addonseek_generate_keys dir)
  foreach(k IMGKIT_PLUGIN_LIST_KEY IMGKIT_PLUGIN_ATTR_KEY)
    string(LENGTH "${${k}}" len)
    if(NOT len EQUAL 8)
      message(FATAL_ERROR "${k} must be 8 characters")
    endif()
  endforeach()
  if(NOT IMGKIT_CONFIG_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "IMGKIT_CONFIG_KEY must be hexadecimal")
  endif()
  string(LENGTH "${IMGKIT_CONFIG_KEY}" len)
  if(NOT len EQUAL 64)
    message(FATAL_ERROR "IMGKIT_CONFIG_KEY must be 64 hexadecimal digits")
  endif()
  imgkit_list_signing_key(pub_text key_file key_source)
  set(ADDONSEEK_LIST_KEY_SOURCE "${key_source}" CACHE INTERNAL "")
  set(ADDONSEEK_LIST_KEY_FILE "${key_file}" CACHE INTERNAL "")

  string(HEX "${IMGKIT_PLUGIN_LIST_KEY}" list_hex)
  string(HEX "${IMGKIT_PLUGIN_ATTR_KEY}" attr_hex)
  # The public key is kept as its hexadecimal text, as the verifier takes it.
  string(HEX "${pub_text}" pub_hex)
  _addonseek_scramble_hex("${list_hex}" 0x5C 29 ADDONSEEK_LIST_KEY_BYTES)
  _addonseek_scramble_hex("${attr_hex}" 0x3A 71 ADDONSEEK_ATTR_KEY_BYTES)
  _addonseek_scramble_hex("${pub_hex}" 0x91 13 ADDONSEEK_PUBLIC_KEY_BYTES)
  # The configuration key is combined with one constant byte.
  _addonseek_scramble_hex("${IMGKIT_CONFIG_KEY}" 0xA7 0 ADDONSEEK_CONFIG_KEY_BYTES)
  configure_file(${CMAKE_SOURCE_DIR}/addonseek/addonseek_keys.h.in ${dir}/addonseek_keys.h @ONLY)
endfunction()
