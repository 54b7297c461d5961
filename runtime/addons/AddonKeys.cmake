# The add-on registry keys of the runtime's reader: the same build settings as addonseek's
# (IMGKIT_PLUGIN_LIST_KEY, IMGKIT_PLUGIN_ATTR_KEY, and the list-signing public key of
# cmake/ListSigningKey.cmake), compiled in scrambled form of this reader's own.
#
# cor_generate_addon_keys(<dir>) writes <dir>/runtime_addonkeys.h.
include(${CMAKE_SOURCE_DIR}/addonseek/AddonseekKeys.cmake)

# Byte i is stored as (byte + 0x6D + 23 * i) mod 256, xored with 0xC3.
function(_cor_scramble_hex hex outvar)
  string(LENGTH "${hex}" n)
  math(EXPR last "${n} / 2 - 1")
  set(items "")
  if(last GREATER_EQUAL 0)
    foreach(i RANGE 0 ${last})
      math(EXPR pos "${i} * 2")
      string(SUBSTRING "${hex}" ${pos} 2 byte)
      math(EXPR v "((0x${byte} + 0x6D + 23 * ${i}) % 256) ^ 0xC3" OUTPUT_FORMAT HEXADECIMAL)
      list(APPEND items "${v}")
    endforeach()
  endif()
  string(REPLACE ";" ", " joined "${items}")
  set(${outvar} "${joined}" PARENT_SCOPE)
endfunction()

function(cor_generate_addon_keys dir)
  foreach(k IMGKIT_PLUGIN_LIST_KEY IMGKIT_PLUGIN_ATTR_KEY)
    string(LENGTH "${${k}}" len)
    if(NOT len EQUAL 8)
      message(FATAL_ERROR "${k} must be 8 characters")
    endif()
  endforeach()
  imgkit_list_signing_key(pub_text key_file key_source)
  string(HEX "${IMGKIT_PLUGIN_LIST_KEY}" list_hex)
  string(HEX "${IMGKIT_PLUGIN_ATTR_KEY}" attr_hex)
  string(HEX "${pub_text}" pub_hex)
  _cor_scramble_hex("${list_hex}" COR_ADDON_LIST_KEY_BYTES)
  _cor_scramble_hex("${attr_hex}" COR_ADDON_ATTR_KEY_BYTES)
  _cor_scramble_hex("${pub_hex}" COR_ADDON_PUBLIC_KEY_BYTES)
  configure_file(${CMAKE_SOURCE_DIR}/runtime/addons/addonkeys.h.in ${dir}/runtime_addonkeys.h @ONLY)
endfunction()
