// Which sources a product configuration lookup reads: bits of the `sources` argument of the
// cor::configs getters, KProductConfigsReader and the cor::product getters that take one.
#pragma once

enum ConfigSources : unsigned {
    OemEncrypted = 0x01,
    OemPlain = 0x02,
    ProductEncrypted = 0x04,
    AppGroup = 0x08,     // try group "." appName before group
    LanguageKeys = 0x10, // try name "[" language "]" before name
    // The three files: enciphered then plain oem.ini, then enciphered product.dat.
    AllConfigFiles = OemEncrypted | OemPlain | ProductEncrypted,
};
