# The key pair that signs plugin lists (plugin.plg). Every reader of the lists (addonseek,
# and the runtime's add-on registry API) trusts the one public key chosen here, and no
# build trusts a key whose private half is published.
#
# Build settings:
#   IMGKIT_PLUGIN_LIST_PUBLIC_KEY  a release's key: the hexadecimal DER SubjectPublicKeyInfo
#                                  of the RSA key whose private half signs the distributor's
#                                  lists (kept by the distributor, never in a build tree).
#                                  Such a build holds no private key: the fixture writer
#                                  needs --signing-key, and tests that sign lists skip.
#   IMGKIT_TRUST_TEST_LIST_KEY     OFF. ON only in test builds that must read lists signed
#                                  with the committed TEST key of tools/addon-registry.
#   neither                        the build makes a key pair of its own when it is first
#                                  configured: <build>/addonseek-keys/plugin-list.key
#                                  (private, hexadecimal PKCS#8, owner-readable only; the
#                                  fixture writer and the tests sign with it; never
#                                  installed) and plugin-list.pub. It is kept for the life
#                                  of the build tree.
#
# imgkit_list_signing_key(<public hex var> <private key file var> <source var>)
#   the public key text (lower case), the private key file ("" when the build has none, and
#   for the test key, which the writer holds itself) and where the key comes from:
#   "release", "test" or "generated".

set(IMGKIT_PLUGIN_LIST_PUBLIC_KEY "" CACHE STRING
    "Hexadecimal SubjectPublicKeyInfo of a release's plugin-list signing key (empty: the build makes its own)")
option(IMGKIT_TRUST_TEST_LIST_KEY "Test builds only: trust plugin lists signed with the committed test key" OFF)
mark_as_advanced(IMGKIT_PLUGIN_LIST_PUBLIC_KEY)

# The public half of the committed TEST key (tools/addon-registry/TestSigningKey.cpp).
set(IMGKIT_TEST_LIST_PUBLIC_KEY
    "305a300d06092a864886f70d0101010500034900304602410095505a647a49590314c33ae0883b5b22d43e06d15b053803140ff51a7823639fb54eb1027eca39b421b6f9fcb338a1ede6138062e01b434626c2c0ebb30adfdb020111")

# Older build trees kept the test key as the default value of the setting: it is no
# release key, whoever set it.
string(TOLOWER "${IMGKIT_PLUGIN_LIST_PUBLIC_KEY}" _imgkit_given_key)
if(_imgkit_given_key STREQUAL IMGKIT_TEST_LIST_PUBLIC_KEY)
  message(WARNING "IMGKIT_PLUGIN_LIST_PUBLIC_KEY is the committed test key, which is never a release key; "
                  "it is cleared (use IMGKIT_TRUST_TEST_LIST_KEY=ON in a test build).")
  set(IMGKIT_PLUGIN_LIST_PUBLIC_KEY "" CACHE STRING
      "Hexadecimal SubjectPublicKeyInfo of a release's plugin-list signing key (empty: the build makes its own)" FORCE)
endif()

function(imgkit_list_signing_key pub_var key_file_var source_var)
  if(NOT IMGKIT_PLUGIN_LIST_PUBLIC_KEY STREQUAL "")
    if(IMGKIT_TRUST_TEST_LIST_KEY)
      message(FATAL_ERROR "IMGKIT_TRUST_TEST_LIST_KEY and a release key (IMGKIT_PLUGIN_LIST_PUBLIC_KEY) exclude each other")
    endif()
    if(NOT IMGKIT_PLUGIN_LIST_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
      message(FATAL_ERROR "IMGKIT_PLUGIN_LIST_PUBLIC_KEY must be hexadecimal")
    endif()
    string(TOLOWER "${IMGKIT_PLUGIN_LIST_PUBLIC_KEY}" pub)
    set(${pub_var} "${pub}" PARENT_SCOPE)
    set(${key_file_var} "" PARENT_SCOPE)
    set(${source_var} "release" PARENT_SCOPE)
    return()
  endif()
  if(IMGKIT_TRUST_TEST_LIST_KEY)
    set(${pub_var} "${IMGKIT_TEST_LIST_PUBLIC_KEY}" PARENT_SCOPE)
    set(${key_file_var} "" PARENT_SCOPE)
    set(${source_var} "test" PARENT_SCOPE)
    return()
  endif()

  set(dir ${CMAKE_BINARY_DIR}/addonseek-keys)
  if(NOT EXISTS ${dir}/plugin-list.key OR NOT EXISTS ${dir}/plugin-list.pub)
    file(MAKE_DIRECTORY ${dir})
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(_IMGKIT_KEYGEN_CRYPTOPP REQUIRED libcrypto++)
    # Built and run with the plain compiler flags: no sanitizer of the tree it serves.
    try_run(run_result compile_result ${dir}/generator
            ${CMAKE_SOURCE_DIR}/tools/addon-registry/ListKeyGenerator.cpp
            CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_IMGKIT_KEYGEN_CRYPTOPP_INCLUDE_DIRS}"
            LINK_LIBRARIES ${_IMGKIT_KEYGEN_CRYPTOPP_LINK_LIBRARIES}
            CXX_STANDARD 17
            COMPILE_OUTPUT_VARIABLE compile_output
            ARGS ${dir})
    if(NOT compile_result OR NOT run_result EQUAL 0)
      message(FATAL_ERROR "cannot make the plugin-list signing key pair:\n${compile_output}")
    endif()
    message(STATUS "Plugin-list signing key: a new key pair of this build in ${dir}")
  endif()
  file(STRINGS ${dir}/plugin-list.pub pub LIMIT_COUNT 1)
  string(STRIP "${pub}" pub)
  if(NOT pub MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${dir}/plugin-list.pub does not hold a key; remove ${dir} to make a new pair")
  endif()
  set(${pub_var} "${pub}" PARENT_SCOPE)
  set(${key_file_var} "${dir}/plugin-list.key" PARENT_SCOPE)
  set(${source_var} "generated" PARENT_SCOPE)
endfunction()
