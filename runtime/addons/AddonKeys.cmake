# The add-on registry keys of the runtime's reader: the same build settings as addonseek's
# (IMGKIT_PLUGIN_LIST_KEY, IMGKIT_PLUGIN_ATTR_KEY of cmake/BuildKeys.cmake, and the
# list-signing public key of cmake/ListSigningKey.cmake), compiled in scrambled form of this
# reader's own.
#
# cor_generate_addon_keys(<dir>) writes <dir>/runtime_addonkeys.h.
include(${CMAKE_SOURCE_DIR}/cmake/BuildKeys.cmake)

function(cor_generate_addon_keys dir)
  imgkit_check_build_keys()
  imgkit_list_signing_key(pub_text key_file key_source)
  string(HEX "${IMGKIT_PLUGIN_LIST_KEY}" list_hex)
  string(HEX "${IMGKIT_PLUGIN_ATTR_KEY}" attr_hex)
  string(HEX "${pub_text}" pub_hex)
  # Byte i is stored as (byte + 0x6D + 23 * i) mod 256, xored with 0xC3.
  set(rule "((<byte> + 0x6D + 23 * <i>) % 256) ^ 0xC3")
  imgkit_scramble_hex("${list_hex}" "${rule}" COR_ADDON_LIST_KEY_BYTES)
  imgkit_scramble_hex("${attr_hex}" "${rule}" COR_ADDON_ATTR_KEY_BYTES)
  imgkit_scramble_hex("${pub_hex}" "${rule}" COR_ADDON_PUBLIC_KEY_BYTES)
  configure_file(${CMAKE_SOURCE_DIR}/runtime/addons/addonkeys.h.in ${dir}/runtime_addonkeys.h @ONLY)
endfunction()
