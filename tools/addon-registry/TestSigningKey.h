// THE TEST SIGNING KEY of plugin lists. It signs fixtures and trial registries only; its
// public half is the build's default list public key (IMGKIT_PLUGIN_LIST_PUBLIC_KEY), so a
// build that keeps the default trusts lists signed with it. A product build sets its own
// public key and signs its lists with the matching private key kept elsewhere.
#pragma once

namespace addonreg {

// RSA 512-bit private key, PKCS#8 DER as hexadecimal text. TEST KEY - not a secret.
extern const char kTestSigningKeyHex[];

} // namespace addonreg
