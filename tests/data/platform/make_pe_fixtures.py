#!/usr/bin/env python3
"""Writes the PE fixtures of the platform tests (run from any directory):

  version.dll    a PE32 image (i386, one .rsrc section, no code) whose resource tree holds
                 RT_VERSION / 1 / 0x0409 -> a VS_VERSIONINFO block: fixed info 6.0.1.42
                 (product 6.0.1.0), StringFileInfo tables 040904B0 and 040704B0,
                 VarFileInfo\\Translation = 0409 04B0, 0407 04B0.
  noversion.dll  the same kind of image whose resource tree has only an RT_ICON entry.

The layout follows the published PE/COFF format: DOS header with e_lfanew, "PE\\0\\0",
COFF header, PE32 optional header with 16 data directories (only the resource one set),
one section header, then the section data at file offset 0x200 / RVA 0x1000.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def utf16z(s):
    return s.encode("utf-16-le") + b"\0\0"


def pad4(b):
    return b + b"\0" * ((4 - len(b) % 4) % 4)


def node(key, value=b"", value_len=0, vtype=0, children=b""):
    """One VS_VERSIONINFO node: wLength, wValueLength, wType, key, pad, value, pad, children."""
    body = pad4(struct.pack("<HHH", 0, value_len, vtype) + utf16z(key))
    if value:
        body = pad4(body + value)
    body += children
    return struct.pack("<H", len(body)) + body[2:]


def string_entry(key, text):
    data = utf16z(text)
    return pad4(node(key, data, len(data) // 2, 1))


def string_table(name, pairs):
    children = b"".join(string_entry(k, v) for k, v in pairs)
    return pad4(node(name, b"", 0, 1, children))


def version_block():
    fixed = struct.pack("<13I",
                        0xFEEF04BD, 0x00010000,
                        (6 << 16) | 0, (1 << 16) | 42,   # file version 6.0.1.42
                        (6 << 16) | 0, (1 << 16) | 0,    # product version 6.0.1.0
                        0x3F, 0, 0x40004, 2, 0, 0, 0)
    en = string_table("040904B0", [
        ("CompanyName", "Tavrin"),
        ("FileDescription", "Photo codec add-on"),
        ("FileVersion", "6.0.1.42"),
        ("ProductVersion", "6.0.1.0"),
        ("Support\\Flag", "ignored"),  # a name with a backslash cannot be reached by a query
        ("Empty", ""),
    ])
    de = string_table("040704B0", [
        ("FileDescription", "Bildbetrachter \u2013 Erweiterung"),
        ("ProductVersion", "6.0.1.0-de"),
    ])
    sfi = pad4(node("StringFileInfo", b"", 0, 1, en + de))
    trans = struct.pack("<HHHH", 0x0409, 0x04B0, 0x0407, 0x04B0)
    var = pad4(node("Translation", trans, len(trans), 0))
    vfi = pad4(node("VarFileInfo", b"", 0, 1, var))
    return node("VS_VERSION_INFO", fixed, len(fixed), 0, sfi + vfi)


def resource_dir(entries):
    """IMAGE_RESOURCE_DIRECTORY with id entries [(id, offset_to_data)]."""
    out = struct.pack("<IIHHHH", 0, 0, 4, 0, 0, len(entries))
    for ident, off in entries:
        out += struct.pack("<II", ident, off)
    return out


def rsrc_section(rva, rtype, payload):
    # Layout: root dir (16+8), name dir (16+8), lang dir (16+8), data entry (16), payload.
    root_off, name_off, lang_off, entry_off, data_off = 0, 24, 48, 72, 88
    sec = resource_dir([(rtype, 0x80000000 | name_off)])
    sec += resource_dir([(1, 0x80000000 | lang_off)])
    sec += resource_dir([(0x0409, entry_off)])
    sec += struct.pack("<IIII", rva + data_off, len(payload), 0, 0)
    assert len(sec) == data_off
    return sec + payload


def pe_image(section_data):
    file_align, sect_align, rva = 0x200, 0x1000, 0x1000
    raw = section_data + b"\0" * ((file_align - len(section_data) % file_align) % file_align)
    dos = bytearray(0x80)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x80)
    coff = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 224, 0x2102)  # i386, DLL
    size_of_image = rva + ((len(section_data) + sect_align - 1) // sect_align) * sect_align
    opt = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
                      0x10B, 14, 0, 0, 0, 0, 0, 0, 0, 0x10000000, sect_align, file_align,
                      6, 0, 0, 0, 6, 0, 0, size_of_image, 0x200, 0, 2, 0x140,
                      0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    dirs = [(0, 0)] * 16
    dirs[2] = (rva, len(section_data))
    opt += b"".join(struct.pack("<II", a, s) for a, s in dirs)
    assert len(opt) == 224
    sect = struct.pack("<8sIIIIIIHHI", b".rsrc", len(section_data), rva, len(raw), 0x200,
                       0, 0, 0, 0, 0x40000040)
    head = bytes(dos) + b"PE\0\0" + coff + opt + sect
    head += b"\0" * (0x200 - len(head))
    return head + raw


def main():
    with open(os.path.join(HERE, "version.dll"), "wb") as f:
        f.write(pe_image(rsrc_section(0x1000, 16, version_block())))
    with open(os.path.join(HERE, "noversion.dll"), "wb") as f:
        f.write(pe_image(rsrc_section(0x1000, 3, b"\0" * 40)))


if __name__ == "__main__":
    main()
