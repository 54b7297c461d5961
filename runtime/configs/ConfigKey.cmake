# The configuration key of the build (IMGKIT_CONFIG_KEY) as a generated header holding it
# scrambled: cor_generate_config_key(<dir>) writes <dir>/runtime_configkey.h.
# The key is a build setting shared with addonseek (same name, same default).
if(NOT DEFINED IMGKIT_CONFIG_KEY)
  set(IMGKIT_CONFIG_KEY "482a39b6bc2dbb4e6470de384abf2ed5c3956e86161541756333a5c1fdb59076"
      CACHE STRING "AES-256 key of the product configuration cipher (64 hexadecimal digits)")
endif()

function(cor_generate_config_key _cor_gen)
  string(TOLOWER "${IMGKIT_CONFIG_KEY}" _cor_key)
if(NOT _cor_key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "IMGKIT_CONFIG_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${_cor_key}" _cor_len)
if(NOT _cor_len EQUAL 64)
  message(FATAL_ERROR "IMGKIT_CONFIG_KEY must be 64 hexadecimal digits")
endif()
# Byte i is stored as (key byte + 0x3B + 17 * i) mod 256, rotated left by 3.
set(_cor_items "")
foreach(i RANGE 0 31)
  math(EXPR pos "${i} * 2")
  string(SUBSTRING "${_cor_key}" ${pos} 2 byte)
  math(EXPR v "(0x${byte} + 0x3B + 17 * ${i}) % 256")
  math(EXPR v "((${v} << 3) | (${v} >> 5)) & 255" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND _cor_items "${v}")
endforeach()
string(REPLACE ";" ", " COR_CONFIG_KEY_BYTES "${_cor_items}")
configure_file(${CMAKE_SOURCE_DIR}/runtime/configs/configkey.h.in ${_cor_gen}/runtime_configkey.h @ONLY)
endfunction()
