// The private key that signs this build's plugin lists unless told otherwise: the key pair
// the build made for itself (cmake/ListSigningKey.cmake), or the committed TEST key in a
// test build that trusts it. A build given a release key holds no private key: "".
#pragma once

#include <string>

namespace addonreg {

// PKCS#8 DER as hexadecimal text, or "".
const std::string& buildSigningKeyHex();

} // namespace addonreg
