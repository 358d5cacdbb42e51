#!/usr/bin/env python3
"""The Real3D programs' blocks against the C++ records they are filled from.

    r3d_layout_check.py R3D_LAYOUT SPIRV_DIS SPIRV_DIR

R3D_LAYOUT prints the C++ offsets ("BLOCK MEMBER OFFSET", "BLOCK . SIZE").
spirv-dis reads each compiled program; every member of R3DUniforms,
R3DModel, ScrollFogUniforms and Model3Layer a program declares must sit at
the C++ offset, every C++ member must be declared by some program, and no member
may lie past the end of the C++ record. The
Real3D fragment program, plain and depth-encoding, carries SpecIds 0 to 7
on the eight feature switches, in the order of the draw variant's bits.
"""

import re
import subprocess
import sys

PROGRAMS = ["r3d.vert", "r3d.frag", "r3d.frag.encode", "r3d_fog.frag", "r3d_layer.frag"]
SWITCHES = ["textureEnabled", "microTexture", "textureAlpha", "alphaTest", "lightEnabled", "specularEnabled",
            "textureReplaced", "anisotropic"]


def cxx_layout(tool):
    members, sizes = {}, {}
    for line in subprocess.run([tool], check=True, capture_output=True, text=True).stdout.splitlines():
        block, member, offset = line.split()
        if member == ".":
            sizes[block] = int(offset)
        else:
            members.setdefault(block, {})[member] = int(offset)
    return members, sizes


def disassemble(dis, path):
    return subprocess.run([dis, path], check=True, capture_output=True, text=True).stdout


def spirv_blocks(text):
    """{block: {member: offset}} and {name: spec id} of one module."""
    ids = dict(re.findall(r'OpName (%\w+) "(\w+)"', text))
    names = {}
    for ident, index, name in re.findall(r'OpMemberName (%\w+) (\d+) "(\w+)"', text):
        names[(ident, int(index))] = name
    blocks = {}
    for ident, index, offset in re.findall(r'OpMemberDecorate (%\w+) (\d+) Offset (\d+)', text):
        block = ids.get(ident)
        member = names.get((ident, int(index)))
        if block and member:
            blocks.setdefault(block, {})[member] = int(offset)
    spec = {ids.get(ident, ident): int(n) for ident, n in re.findall(r'OpDecorate (%\w+) SpecId (\d+)', text)}
    return blocks, spec


def main():
    tool, dis, folder = sys.argv[1:4]
    members, sizes = cxx_layout(tool)
    failures = []
    seen = {block: set() for block in members}
    for program in PROGRAMS:
        blocks, spec = spirv_blocks(disassemble(dis, f"{folder}/{program}.spv"))
        for block, layout in blocks.items():
            if block not in members:
                continue
            for member, offset in layout.items():
                want = members[block].get(member)
                if want is None:
                    failures.append(f"{program}: {block}.{member} has no C++ member")
                elif want != offset:
                    failures.append(f"{program}: {block}.{member} at {offset}, C++ at {want}")
                seen[block].add(member)
                if offset + 4 > sizes[block]:
                    failures.append(f"{program}: {block}.{member} lies past the C++ record")
        if program.startswith("r3d.frag"):
            want = {name: k for k, name in enumerate(SWITCHES)}
            if spec != want:
                failures.append(f"{program}: spec ids {spec}, want {want}")
    for block, names in members.items():
        missing = set(names) - seen[block]
        if missing:
            failures.append(f"{block}: no program declares {sorted(missing)}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"{sum(len(m) for m in members.values())} members of {len(members)} blocks agree; spec ids 0-7")
    return 0


if __name__ == "__main__":
    sys.exit(main())
