# The configuration key of the build (IMGKIT_CONFIG_KEY, cmake/BuildKeys.cmake, shared with
# addonseek) as a generated header holding it scrambled: cor_generate_config_key(<dir>)
# writes <dir>/runtime_configkey.h.
include(${CMAKE_SOURCE_DIR}/cmake/BuildKeys.cmake)

function(cor_generate_config_key _cor_gen)
  imgkit_check_build_keys()
  # Byte i is stored as (key byte + 0x3B + 17 * i) mod 256, rotated left by 3.
  set(v "((<byte> + 0x3B + 17 * <i>) % 256)")
  imgkit_scramble_hex("${IMGKIT_CONFIG_KEY}" "(${v} << 3) | (${v} >> 5)" COR_CONFIG_KEY_BYTES)
  configure_file(${CMAKE_SOURCE_DIR}/runtime/configs/configkey.h.in ${_cor_gen}/runtime_configkey.h @ONLY)
endfunction()
