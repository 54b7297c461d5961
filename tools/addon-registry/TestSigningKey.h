// THE TEST SIGNING KEY of plugin lists. Its private half is published here, so no default
// build trusts it: only a test build configured with IMGKIT_TRUST_TEST_LIST_KEY=ON does
// (cmake/ListSigningKey.cmake). Every other build signs with a key pair of its own
// (BuildSigningKey.h), and a release trusts its distributor's key.
#pragma once

namespace addonreg {

// RSA 512-bit private key, PKCS#8 DER as hexadecimal text. TEST KEY - not a secret.
extern const char kTestSigningKeyHex[];

} // namespace addonreg
