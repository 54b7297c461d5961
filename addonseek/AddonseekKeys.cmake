# The keys of the add-on lookup, compiled in scrambled form (never as plain text) into a
# generated header: the build settings of cmake/BuildKeys.cmake (plugin-list key, attribute
# key, configuration key) and the list public key of cmake/ListSigningKey.cmake (a release's
# key, the committed test key (test builds), or the build's own).
#
# addonseek_generate_keys(<dir>) writes <dir>/addonseek_keys.h and sets, for the tools and
# tests of the tree:
#   ADDONSEEK_DEFAULT_KEYS       1 when the three cipher keys keep their default values
#                                (the committed fixtures are enciphered with those), else 0
#   ADDONSEEK_LIST_KEY_SOURCE    "release", "test" or "generated"
#   ADDONSEEK_LIST_KEY_FILE      the private key file of a generated pair, else ""
include(${CMAKE_SOURCE_DIR}/cmake/BuildKeys.cmake)

set(ADDONSEEK_DEFAULT_KEYS 0 CACHE INTERNAL "")
if(IMGKIT_PLUGIN_LIST_KEY STREQUAL "Nq7#vT2k" AND IMGKIT_PLUGIN_ATTR_KEY STREQUAL "pW4!zR8m"
   AND IMGKIT_CONFIG_KEY STREQUAL "482a39b6bc2dbb4e6470de384abf2ed5c3956e86161541756333a5c1fdb59076")
  set(ADDONSEEK_DEFAULT_KEYS 1 CACHE INTERNAL "")
endif()

# Byte i of a key is stored xored with (seed + step * i) mod 256.
function(_addonseek_scramble_hex hex seed step outvar)
  imgkit_scramble_hex("${hex}" "<byte> ^ ((${seed} + ${step} * <i>) % 256)" bytes)
  set(${outvar} "${bytes}" PARENT_SCOPE)
endfunction()

function(addonseek_generate_keys dir)
  imgkit_check_build_keys()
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
