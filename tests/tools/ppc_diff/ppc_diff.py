#!/usr/bin/env python3
"""Differential tester of the PowerPC core against qemu-ppc.

Each case is a random register state (corner values), a random block of 1-64
instructions (forward branches, CTR loops, memory in a data window) and a dump
of the registers, CR, XER, LR, CTR, FPSCR and the window through a `write`
system call. Cases are assembled in batches into one flat image, which runs
under `qemu-ppc -cpu 603e` (`-cpu 7400` when fsqrt is used: the 603e has no
square root) as a Linux program and under `ppc_run`, which serves the same
system calls; the dumps are compared case by case. The cases come from the
seed alone, so a run can be repeated. Failing cases are saved as .s files.

With --jit the cases run on the core's code generator instead of its
interpreter. With --compare-executors qemu is not used: `ppc_run --compare`
runs each batch on both executors side by side, and the whole core state,
memory, bus accesses (with the cycle each saw) and output must be the same
after every case. In both modes the batches take turns at the code
generator's variants: dual-mapped or toggled code memory, with or without
SSE4.1, LZCNT, MOVBE and FMA.

Exit status: 0 when every case passed, 1 when some failed, 77 when the tools
are missing (the test is then skipped).
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

LOAD = 0x00100000
DUMP = 416          # offset of the dump in a case's area
DUMP_SIZE = 672
WINDOW = 832        # offset of the data window in a case's area
WINDOW_SIZE = 256
FP_PART = 192       # the window's bytes from here on are written by FP stores only
AREA = 1088

KNOWN_DIFFERENCES = [
    ("divw and divwu by 0 and 0x80000000 / -1",
     "undefined; qemu's results there are not the core's. Divisors are never 0 or -1 here; "
     "the unit tests check those cases against the core's table of results"),
    ("NaN signs",
     "NaNs compare without their sign: an invalid operation gives the host's default NaN "
     "0xFFF8000000000000, the PowerPC's is 0x7FF8000000000000"),
    ("single-precision double rounding",
     "single operations compute in double and then round to single; qemu rounds once. A case "
     "that fails with single operations is run again under qemu with each as its double form "
     "plus frsp, and agreement counts as this difference"),
    ("negated fused multiply-add under RN 2 and 3",
     "fnmadd and fnmsub round, then negate (as the architecture describes; their single forms "
     "then round to single); qemu negates before rounding, which differs when rounding toward "
     "an infinity. Checked like the double rounding, with each as fmadd or fmsub plus fneg"),
    ("FPSCR exception and rounding-status bits",
     "only FPRF (with FPCC) and RN are compared: the core sets no exception bits (FX, OX, UX, ZX, "
     "XX, VX...) and never FR or FI"),
    ("supervisor instructions",
     "not generated (qemu-user refuses them); the unit tests cover them"),
    ("fctiw and fctiwz high word",
     "the 603e leaves it undefined; the core gives 0 (0xFFFFFFFF for NaNs and values below the "
     "range), qemu sign-extends the result and gives 0 for NaNs. Only the low word is compared, "
     "and a converted register is not used as an operand afterwards"),
    ("fctiw and fctiwz and FPRF",
     "FPRF is undefined after them; the core leaves it, qemu sets 0x11 after an invalid "
     "conversion: that value is accepted, and mcrfs is not generated after a conversion"),
    ("fcmpu and fcmpo and the FPRF class bit",
     "the core clears the class bit C with FPCC, qemu keeps it; a difference in C alone is "
     "accepted in a case with a compare"),
    ("fres of zero",
     "qemu returns +-0.5, the core (as the 603e) +-infinity: that pair is accepted in a register "
     "fres wrote, which is not used as an operand afterwards, and in FPRF"),
    ("CR1 of floating-point record forms",
     "CR1 copies FX, FEX, VX and OX, exception bits the core does not set; CR1 is not compared "
     "after a record form, and is not read by later instructions of the case"),
    ("lwarx and stwcx.",
     "the core does not compare the reservation's address, qemu compares address and value: "
     "each stwcx. uses its lwarx's address with no store between them"),
    ("XER reserved bits",
     "qemu keeps bits 7-28 written by mtxer, the core only the byte count: values are masked "
     "with rlwinm before mtxer"),
    ("time base",
     "mftb is not generated: qemu-user reads the host's clock"),
]


# ----------------------------------------------------------------------------
# Values

def u32(v):
    return v & 0xFFFFFFFF


GPR_CORNERS = [0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE,
               0x0000FFFF, 0xFFFF0000, 0x00008000, 0xFFFF8000, 0x00007FFF, 31, 32, 33, 63, 64,
               0x55555555, 0xAAAAAAAA, 0x000000FF, 0xFFFFFF80]


def random_gpr(rng):
    r = rng.random()
    if r < 0.45:
        return rng.choice(GPR_CORNERS)
    if r < 0.65:
        return u32(rng.randint(-300, 300))
    return rng.getrandbits(32)


def d2b(v):
    return struct.unpack(">Q", struct.pack(">d", v))[0]


def f2b(v):
    return struct.unpack(">I", struct.pack(">f", v))[0]


def single_as_double_bits(bits32):
    return d2b(struct.unpack(">f", struct.pack(">I", bits32))[0])


FPR_CORNERS = [
    0x0000000000000000, 0x8000000000000000, d2b(1.0), d2b(-1.0), d2b(2.0), d2b(-2.0),
    d2b(0.5), d2b(-0.5), d2b(1.5), d2b(-1.5), d2b(2.5), d2b(-2.5), d2b(3.0), d2b(0.1),
    0x7FF0000000000000, 0xFFF0000000000000,             # infinities
    0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000123456, 0x7FFC000000000001,  # quiet NaNs
    0x7FF0000000000001, 0x7FF4000000000000, 0xFFF0000000ABCDEF,  # signalling NaNs
    0x0000000000000001, 0x000FFFFFFFFFFFFF, 0x8000000000000001,  # denormals
    0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,  # smallest normal, largest
    d2b(2147483647.0), d2b(2147483648.0), d2b(-2147483648.0), d2b(-2147483649.0),
    d2b(2147483647.5), d2b(-2147483648.5), d2b(4294967296.0), d2b(1e10), d2b(-1e10),
    d2b(1.0 + 2 ** -52), d2b(1.0 + 2 ** -24), d2b(1.0 + 3 * 2 ** -25), d2b(1.0 - 2 ** -53),
    single_as_double_bits(0x7F7FFFFF), single_as_double_bits(0x00800000),
    single_as_double_bits(0x00000001), single_as_double_bits(0x80400000),
    d2b(3.4028235677973366e38), d2b(1.1754942e-38), d2b(2 ** -149), d2b(2 ** -150),
    d2b(2 ** -126 * 0.75), d2b(1e-300), d2b(-1e300),
]


def random_fpr(rng):
    r = rng.random()
    if r < 0.4:
        return rng.choice(FPR_CORNERS)
    if r < 0.6:
        return single_as_double_bits(rng.getrandbits(32) & 0xBFFFFFFF | 0x3F000000 *
                                     rng.randint(0, 1))
    if r < 0.75:
        return d2b(float(rng.randint(-1000, 1000)) / rng.choice([1, 2, 4, 3, 10]))
    if r < 0.9:
        # a double with a moderate exponent and a full fraction
        return (rng.getrandbits(1) << 63) | (rng.randint(0x380, 0x470) << 52) | rng.getrandbits(52)
    return rng.getrandbits(64)


def is_nan64(b):
    return (b & 0x7FF0000000000000) == 0x7FF0000000000000 and (b & 0xFFFFFFFFFFFFF) != 0


def is_nan32(b):
    return (b & 0x7F800000) == 0x7F800000 and (b & 0x7FFFFF) != 0


# ----------------------------------------------------------------------------
# Case generation

class Case:
    def __init__(self, index, seed):
        self.index = index
        self.rng = random.Random("%d:%d" % (seed, index))
        rng = self.rng
        self.gpr = [random_gpr(rng) for _ in range(32)]
        self.fpr = [random_fpr(rng) for _ in range(32)]
        self.cr = rng.getrandbits(32)
        self.xer = (rng.getrandbits(3) << 29) | rng.randint(0, 0x7F)
        self.lr = random_gpr(rng)
        self.ctr = random_gpr(rng)
        self.fpscr = rng.randint(0, 3)
        self.window = bytes(rng.getrandbits(8) for _ in range(WINDOW_SIZE))
        self.tainted_fpr = set()     # last written by fctiw: only the low word is defined
        self.reciprocal_fpr = set()  # written by fres: qemu's result of 1 / 0 differs
        self.cr1_tainted = False
        self.uses_fsqrt = False
        self.uses_steps = False     # single or negated fused operations
        self.uses_fcmp = False
        self.uses_fctiw = False
        # FPCC may differ from here on (after fctiw, or a negated fused
        # operation whose steps end with fneg): mcrfs is not generated
        self.fpcc_unreliable = False
        self.labels = 0
        # Inside a loop body an instruction also follows those after it, so
        # the body holds nothing that makes later operands or fields differ
        # (conversions, reciprocals, negated fused forms, record forms, mcrfs).
        self.in_loop = False
        self.body = []               # lines of the block
        self.generate()

    # register choices
    def dst(self):
        return self.rng.choice([0] + list(range(2, 32)))

    def src(self):
        return self.rng.choice(range(32))

    def fsrc(self):
        choices = [f for f in range(32)
                   if f not in self.tainted_fpr and f not in self.reciprocal_fpr]
        return self.rng.choice(choices)

    def fdst(self):
        return self.rng.randrange(32)

    def crbit(self):
        while True:
            b = self.rng.randrange(32)
            if not (self.cr1_tainted and 4 <= b < 8):
                return b

    def crfield(self):
        while True:
            f = self.rng.randrange(8)
            if not (self.cr1_tainted and f == 1):
                return f

    def dot(self, p=0.3):
        return "." if self.rng.random() < p else ""

    def label(self):
        self.labels += 1
        return "c%d_l%d" % (self.index, self.labels)

    # --- templates: each returns a list of instruction lines -----------------
    def t_xo(self):
        ops = ["add", "addc", "adde", "subf", "subfc", "subfe", "mullw", "mulhw", "mulhwu"]
        unary = ["addze", "addme", "subfze", "subfme", "neg"]
        rng = self.rng
        if rng.random() < 0.3:
            op = rng.choice(unary)
            o = "o" if rng.random() < 0.4 else ""
            return ["%s%s%s r%d, r%d" % (op, o, self.dot(), self.dst(), self.src())]
        op = rng.choice(ops)
        o = "o" if op not in ("mulhw", "mulhwu") and rng.random() < 0.4 else ""
        return ["%s%s%s r%d, r%d, r%d" % (op, o, self.dot(), self.dst(), self.src(), self.src())]

    def t_div(self):
        rng = self.rng
        divisor = self.dst()
        if rng.random() < 0.5:
            k = 0
            while k in (0, -1):
                k = rng.randint(-32768, 32767)
            setup = ["li r%d, %d" % (divisor, k)]
        else:
            # any register made odd and positive: never 0 nor -1
            setup = ["rlwinm r%d, r%d, 0, 1, 31" % (divisor, self.src()),
                     "ori r%d, r%d, 1" % (divisor, divisor)]
        op = rng.choice(["divw", "divwu"])
        o = "o" if rng.random() < 0.4 else ""
        return setup + ["%s%s%s r%d, r%d, r%d" % (op, o, self.dot(), self.dst(), self.src(),
                                                  divisor)]

    def t_imm(self):
        rng = self.rng
        d, a = self.dst(), self.src()
        simm = rng.choice([0, 1, -1, 0x7FFF, -0x8000, rng.randint(-32768, 32767)])
        uimm = rng.choice([0, 1, 0xFFFF, 0x8000, rng.randint(0, 0xFFFF)])
        form = rng.randrange(12)
        if form == 0: return ["addi r%d, r%d, %d" % (d, a, simm)]
        if form == 1: return ["addis r%d, r%d, %d" % (d, a, simm)]
        if form == 2: return ["addic%s r%d, r%d, %d" % (self.dot(0.5), d, a, simm)]
        if form == 3: return ["subfic r%d, r%d, %d" % (d, a, simm)]
        if form == 4: return ["mulli r%d, r%d, %d" % (d, a, simm)]
        if form == 5: return ["ori r%d, r%d, %d" % (d, a, uimm)]
        if form == 6: return ["oris r%d, r%d, %d" % (d, a, uimm)]
        if form == 7: return ["xori r%d, r%d, %d" % (d, a, uimm)]
        if form == 8: return ["xoris r%d, r%d, %d" % (d, a, uimm)]
        if form == 9: return ["andi. r%d, r%d, %d" % (d, a, uimm)]
        if form == 10: return ["andis. r%d, r%d, %d" % (d, a, uimm)]
        return ["li r%d, %d" % (d, simm)]

    def t_cmp(self):
        rng = self.rng
        f, a = rng.randrange(8), self.src()
        form = rng.randrange(4)
        if form == 0: return ["cmpw cr%d, r%d, r%d" % (f, a, self.src())]
        if form == 1: return ["cmplw cr%d, r%d, r%d" % (f, a, self.src())]
        if form == 2: return ["cmpwi cr%d, r%d, %d" % (f, a, rng.randint(-32768, 32767))]
        return ["cmplwi cr%d, r%d, %d" % (f, a, rng.randint(0, 0xFFFF))]

    def t_logical(self):
        rng = self.rng
        op = rng.choice(["and", "andc", "or", "orc", "xor", "nand", "nor", "eqv", "slw", "srw",
                         "sraw"])
        s = self.src()
        b = s if rng.random() < 0.15 else self.src()
        return ["%s%s r%d, r%d, r%d" % (op, self.dot(), self.dst(), s, b)]

    def t_unary(self):
        rng = self.rng
        form = rng.randrange(4)
        if form == 3:
            return ["srawi%s r%d, r%d, %d" % (self.dot(), self.dst(), self.src(), rng.randrange(32))]
        op = ["extsb", "extsh", "cntlzw"][form]
        return ["%s%s r%d, r%d" % (op, self.dot(), self.dst(), self.src())]

    def t_rotate(self):
        rng = self.rng
        op = rng.choice(["rlwinm", "rlwimi", "rlwnm"])
        third = "r%d" % self.src() if op == "rlwnm" else str(rng.randrange(32))
        return ["%s%s r%d, r%d, %s, %d, %d" % (op, self.dot(), self.dst(), self.src(), third,
                                               rng.randrange(32), rng.randrange(32))]

    def t_cr(self):
        rng = self.rng
        form = rng.randrange(5)
        if form == 0:
            op = rng.choice(["crand", "crandc", "creqv", "crnand", "crnor", "cror", "crorc",
                             "crxor"])
            return ["%s %d, %d, %d" % (op, rng.randrange(32), self.crbit(), self.crbit())]
        if form == 1:
            return ["mcrf cr%d, cr%d" % (rng.randrange(8), self.crfield())]
        if form == 2 and not self.cr1_tainted:
            return ["mfcr r%d" % self.dst()]
        if form == 3:
            return ["mtcrf %d, r%d" % (rng.randrange(256), self.src())]
        return ["mcrxr cr%d" % rng.randrange(8)]

    def t_spr(self):
        rng = self.rng
        form = rng.randrange(5)
        if form == 0:
            return ["mfxer r%d" % self.dst()]
        if form == 1:
            t = self.dst()
            # only SO, OV, CA and the byte count
            return ["rlwinm r%d, r%d, 0, 25, 2" % (t, self.src()), "mtxer r%d" % t]
        if form == 2:
            return [rng.choice(["mflr", "mfctr"]) + " r%d" % self.dst()]
        return [rng.choice(["mtlr", "mtctr"]) + " r%d" % self.src()]

    def int_offset(self, width, align=1):
        off = self.rng.randrange(0, FP_PART - width + 1)
        return off - off % align

    def t_load(self):
        rng = self.rng
        op, width = rng.choice([("lbz", 1), ("lhz", 2), ("lha", 2), ("lwz", 4)])
        d = self.dst()
        off = self.int_offset(width)
        form = rng.randrange(4)
        if form == 0:
            return ["%s r%d, %d(r1)" % (op, d, WINDOW + off)]
        if form == 1:
            a = rng.choice([r for r in range(2, 32) if r != d])
            return ["addi r%d, r1, %d" % (a, WINDOW), "%su r%d, %d(r%d)" % (op, d, off, a)]
        x = rng.choice(range(2, 32))
        if form == 2:
            xop = {"lbz": "lbzx", "lhz": "lhzx", "lha": "lhax", "lwz": "lwzx"}[op]
            if rng.random() < 0.3:
                xop, width = rng.choice([("lhbrx", 2), ("lwbrx", 4)])
                off = self.int_offset(width)
            return ["li r%d, %d" % (x, WINDOW + off), "%s r%d, r1, r%d" % (xop, d, x)]
        # update indexed: rD may be the index register
        a = rng.choice([r for r in range(2, 32) if r != d])
        x = rng.choice([r for r in range(2, 32) if r != a])
        if rng.random() < 0.3:
            x = d if d != 0 else x
        xop = {"lbz": "lbzux", "lhz": "lhzux", "lha": "lhaux", "lwz": "lwzux"}[op]
        if x == a:
            x = rng.choice([r for r in range(2, 32) if r not in (a,)])
        return ["addi r%d, r1, %d" % (a, WINDOW), "li r%d, %d" % (x, off),
                "%s r%d, r%d, r%d" % (xop, d, a, x)]

    def t_store(self):
        rng = self.rng
        op, width = rng.choice([("stb", 1), ("sth", 2), ("stw", 4)])
        s = self.src()
        off = self.int_offset(width)
        form = rng.randrange(4)
        if form == 0:
            return ["%s r%d, %d(r1)" % (op, s, WINDOW + off)]
        if form == 1:
            a = rng.choice(range(2, 32))
            return ["addi r%d, r1, %d" % (a, WINDOW), "%su r%d, %d(r%d)" % (op, s, off, a)]
        x = rng.choice(range(2, 32))
        if form == 2:
            xop = op + "x"
            if rng.random() < 0.3:
                xop, width = rng.choice([("sthbrx", 2), ("stwbrx", 4)])
                off = self.int_offset(width)
            return ["li r%d, %d" % (x, WINDOW + off), "%s r%d, r1, r%d" % (xop, s, x)]
        a = rng.choice(range(2, 32))
        x = rng.choice([r for r in range(2, 32) if r != a])
        return ["addi r%d, r1, %d" % (a, WINDOW), "li r%d, %d" % (x, off),
                "%sux r%d, r%d, r%d" % (op, s, a, x)]

    def t_multiple(self):
        rng = self.rng
        first = rng.randrange(2, 32)
        size = 4 * (32 - first)
        off = self.int_offset(size, 4)
        op = rng.choice(["lmw", "stmw"])
        return ["%s r%d, %d(r1)" % (op, first, WINDOW + off)]

    def string_registers(self, first, count):
        regs = set()
        r = first
        for i in range(count):
            if i % 4 == 0 and i:
                r = (r + 1) % 32
            regs.add(r)
        return regs

    def t_string(self):
        rng = self.rng
        count = rng.randint(1, 32)
        off = self.int_offset(count)
        load = rng.random() < 0.5
        if rng.random() < 0.5:
            while True:
                first = rng.randrange(32)
                if 1 not in self.string_registers(first, count):
                    break
            return self.string_immediate("lswi" if load else "stswi", first, count, off)
        x = rng.randrange(2, 32)
        while True:
            first = rng.randrange(32)
            regs = self.string_registers(first, count)
            if 1 not in regs and x not in regs:
                break
        t = rng.choice([r for r in range(2, 32) if r != x])
        op = "lswx" if load else "stswx"
        return ["li r%d, %d" % (t, count), "mtxer r%d" % t, "li r%d, %d" % (x, WINDOW + off),
                "%s r%d, r1, r%d" % (op, first, x)]

    def string_immediate(self, op, first, count, off):
        # lswi and stswi take the address in rA alone: a register holding the
        # window position, outside the registers the string moves.
        regs = self.string_registers(first, count)
        a = self.rng.choice([r for r in range(2, 32) if r not in regs])
        return ["addi r%d, r1, %d" % (a, WINDOW + off),
                "%s r%d, r%d, %d" % (op, first, a, count % 32)]

    def t_reserve(self):
        rng = self.rng
        x = rng.randrange(2, 32)
        d = rng.choice([r for r in range(0, 32) if r not in (1, x)])
        off = self.int_offset(4, 4)
        lines = ["li r%d, %d" % (x, WINDOW + off), "lwarx r%d, r1, r%d" % (d, x)]
        # something harmless between them
        if rng.random() < 0.5:
            lines.append("addi r%d, r%d, 1" % (d, d))
        lines.append("stwcx. r%d, r1, r%d" % (rng.choice([r for r in range(32) if r != x]), x))
        return lines

    def t_dcbz(self):
        x = self.rng.randrange(2, 32)
        off = 32 * self.rng.randrange(FP_PART // 32)
        return ["li r%d, %d" % (x, WINDOW + off + self.rng.randrange(32)), "dcbz r1, r%d" % x]

    def t_fp_arith(self):
        rng = self.rng
        single = rng.random() < 0.4
        s = "s" if single else ""
        if single:
            self.uses_steps = True
        form = rng.randrange(10)
        d = self.fdst()
        dot = ""
        if rng.random() < 0.08 and not self.in_loop:
            dot = "."
        if form < 4:
            op = ["fadd", "fsub", "fmul", "fdiv"][form]
            line = "%s%s%s f%d, f%d, f%d" % (op, s, dot, d, self.fsrc(), self.fsrc())
        elif form < 8:
            op = ["fmadd", "fmsub", "fnmadd", "fnmsub"][form - 4]
            if self.in_loop:
                op = op.replace("fnm", "fm")
            if op.startswith("fnm"):
                self.uses_steps = True
                self.fpcc_unreliable = True
            line = "%s%s%s f%d, f%d, f%d, f%d" % (op, s, dot, d, self.fsrc(), self.fsrc(),
                                                 self.fsrc())
        elif form == 8:
            op = rng.choice(["fsqrt" + s, "fres" if single and not self.in_loop else "frsqrte"])
            if op.startswith("fsqrt"):
                self.uses_fsqrt = True
            line = "%s%s f%d, f%d" % (op, dot, d, self.fsrc())
            if op == "fres":
                self.reciprocal_fpr.add(d)
                self.fpcc_unreliable = True
        else:
            line = "fsel%s f%d, f%d, f%d, f%d" % (dot, d, self.fsrc(), self.fsrc(), self.fsrc())
        if dot:
            self.cr1_tainted = True
        return [line]

    def t_fp_move(self):
        rng = self.rng
        form = rng.randrange(8)
        d = self.fdst()
        if form < 4:
            op = ["fmr", "fneg", "fabs", "fnabs"][form]
            return ["%s f%d, f%d" % (op, d, self.fsrc())]
        if form == 4:
            return ["frsp f%d, f%d" % (d, self.fsrc())]
        if form == 5 and not self.in_loop:
            op = rng.choice(["fctiw", "fctiwz"])
            line = "%s f%d, f%d" % (op, d, self.fsrc())
            self.tainted_fpr.add(d)
            self.uses_fctiw = True
            self.fpcc_unreliable = True
            return [line]
        if form == 6:
            self.uses_fcmp = True
            return ["%s cr%d, f%d, f%d" % (rng.choice(["fcmpu", "fcmpo"]), rng.randrange(8),
                                           self.fsrc(), self.fsrc())]
        if self.fpcc_unreliable or self.in_loop:
            return ["fmr f%d, f%d" % (d, self.fsrc())]
        return ["mcrfs cr%d, 4" % rng.randrange(8)]

    def t_fp_mem(self):
        rng = self.rng
        form = rng.randrange(6)
        if form < 3:  # loads, from anywhere in the window
            op, width = rng.choice([("lfs", 4), ("lfd", 8)])
            d = self.fdst()
            off = rng.randrange(0, WINDOW_SIZE // width) * width
            if form == 0:
                return ["%s f%d, %d(r1)" % (op, d, WINDOW + off)]
            if form == 1:
                a = rng.randrange(2, 32)
                return ["addi r%d, r1, %d" % (a, WINDOW), "%su f%d, %d(r%d)" % (op, d, off, a)]
            x = rng.randrange(2, 32)
            return ["li r%d, %d" % (x, WINDOW + off), "%sx f%d, r1, r%d" % (op, d, x)]
        # stores, to the floating-point part only
        op, width = rng.choice([("stfs", 4), ("stfd", 8), ("stfiwx", 4)])
        if op == "stfiwx":
            s = self.rng.randrange(32)   # the low word is defined even after fctiw
        else:
            s = self.fsrc()
        off = FP_PART + rng.randrange(0, (WINDOW_SIZE - FP_PART) // width) * width
        if op == "stfiwx" or form == 3:
            x = rng.randrange(2, 32)
            xop = op if op == "stfiwx" else op + "x"
            return ["li r%d, %d" % (x, WINDOW + off), "%s f%d, r1, r%d" % (xop, s, x)]
        if form == 4:
            return ["%s f%d, %d(r1)" % (op, s, WINDOW + off)]
        a = rng.randrange(2, 32)
        return ["addi r%d, r1, %d" % (a, WINDOW), "%su f%d, %d(r%d)" % (op, s, off, a)]

    def t_rounding(self):
        rng = self.rng
        if rng.random() < 0.6:
            return ["mtfsfi 7, %d" % rng.randrange(4)]
        return ["%s %d" % (rng.choice(["mtfsb0", "mtfsb1"]), rng.choice([30, 31]))]

    SIMPLE = ["t_xo", "t_div", "t_imm", "t_cmp", "t_logical", "t_unary", "t_rotate", "t_cr",
              "t_spr", "t_fp_arith", "t_fp_move", "t_fp_arith", "t_fp_move"]
    MEMORY = ["t_load", "t_store", "t_multiple", "t_string", "t_reserve", "t_dcbz", "t_fp_mem",
              "t_load", "t_store", "t_fp_mem"]

    def simple(self):
        return getattr(self, self.rng.choice(self.SIMPLE))()

    BRANCH_SIZES = [1, 1, 1, 1, 2, 4, 4]

    def unit(self):
        """One unit of the block: its lines (None for a branch, whose target
        is chosen once every unit is known) and its instruction count."""
        rng = self.rng
        r = rng.random()
        if r < 0.08:
            # a CTR loop: li, mtctr, a short body, bdnz back; the body leaves
            # CTR alone
            body = []
            self.in_loop = True
            for _ in range(rng.randint(1, 3)):
                body += [line for line in self.simple() if not line.startswith("mtctr")]
            self.in_loop = False
            if not body:
                body = ["addi r%d, r%d, 1" % (self.dst(), self.src())]
            t = self.dst()
            top = self.label()
            lines = ["li r%d, %d" % (t, rng.randint(1, 4)), "mtctr r%d" % t, top + ":"] + \
                body + ["bdnz " + top]
            return lines
        if r < 0.2:
            return ("branch", rng.randrange(len(self.BRANCH_SIZES)))
        if r < 0.5:
            return getattr(self, rng.choice(self.MEMORY))()
        if r < 0.53:
            return self.t_rounding()
        return self.simple()

    @classmethod
    def size(cls, unit):
        if isinstance(unit, tuple):
            return cls.BRANCH_SIZES[unit[1]]
        return sum(1 for line in unit if not line.endswith(":"))

    def generate(self):
        rng = self.rng
        length = rng.randint(1, 64)
        units = []
        count = 0
        tries = 0
        while count < length and tries < 200:
            tries += 1
            # the case's flags are kept only for units that are used
            saved = (set(self.tainted_fpr), set(self.reciprocal_fpr), self.cr1_tainted, self.uses_fsqrt, self.uses_steps,
                     self.uses_fcmp, self.uses_fctiw, self.fpcc_unreliable)
            u = self.unit()
            if count + self.size(u) > length:
                (self.tainted_fpr, self.reciprocal_fpr, self.cr1_tainted, self.uses_fsqrt, self.uses_steps,
                 self.uses_fcmp, self.uses_fctiw, self.fpcc_unreliable) = saved
                if count:
                    break
                continue
            units.append(u)
            count += self.size(u)
        if not units:
            units.append(["addi r%d, r%d, 1" % (self.dst(), self.src())])
        # A label before every unit, so forward branches land on unit boundaries.
        labels = [self.label() for _ in units] + ["c%d_end" % self.index]
        body = []
        for i, unit in enumerate(units):
            body.append(labels[i] + ":")
            if isinstance(unit, tuple):
                body += self.branch(unit[1], labels[rng.randint(i + 1, len(units))])
            else:
                body += unit
        self.body = body
        self.length = count

    def branch(self, form, target):
        rng = self.rng
        bo = rng.choice([20, 12, 4, 16, 18, 8, 0, 10, 2, 13, 5])
        bi = self.crbit()
        if form == 0:
            return ["b " + target]
        if form == 1:
            return ["bl " + target]
        if form in (2, 3):
            return ["bc%s %d, %d, %s" % ("l" if form == 3 else "", bo, bi, target)]
        if form == 4:
            # the position-independent idiom
            return ["bcl 20, 31, .+4", "mflr r%d" % self.dst()]
        t = self.rng.randrange(2, 32)   # addi from r0 would read 0
        lk = "l" if rng.random() < 0.4 else ""
        if form == 5:
            return ["lis r%d, %s@ha" % (t, target), "addi r%d, r%d, %s@l" % (t, t, target),
                    "mtlr r%d" % t, "bclr%s %d, %d" % (lk, bo, bi)]
        bo = rng.choice([20, 12, 4, 13, 5])
        return ["lis r%d, %s@ha" % (t, target), "addi r%d, r%d, %s@l" % (t, t, target),
                "mtctr r%d" % t, "bcctr%s %d, %d" % (lk, bo, bi)]

    # --- the program text ----------------------------------------------------
    def area_lines(self):
        out = ["  .balign 32", "c%d_area:" % self.index]
        words = []
        for f in self.fpr:
            words += [f >> 32, f & 0xFFFFFFFF]
        words += self.gpr
        words += [self.cr, self.xer, self.lr, self.ctr, 0, self.fpscr]
        words += [0] * ((DUMP - 4 * len(words)) // 4)
        words += [0] * ((WINDOW - DUMP) // 4)
        for i in range(0, len(words), 8):
            out.append("  .long " + ", ".join("0x%08x" % w for w in words[i:i + 8]))
        for i in range(0, WINDOW_SIZE, 16):
            out.append("  .byte " + ", ".join("0x%02x" % b for b in self.window[i:i + 16]))
        return out

    def code_lines(self, body=None):
        i = self.index
        out = ["# case %d" % i,
               "  lis r1, c%d_area@ha" % i, "  addi r1, r1, c%d_area@l" % i,
               # no reservation is held from an earlier case (the word stored
               # is padding)
               "  li r3, 408", "  stwcx. r0, r1, r3"]
        out += ["  lfd f%d, %d(r1)" % (n, 8 * n) for n in range(1, 32)]
        out += ["  lfd f0, 400(r1)", "  mtfsf 0xFF, f0", "  lfd f0, 0(r1)",
                "  lwz r3, 384(r1)", "  mtcrf 0xFF, r3", "  lwz r3, 388(r1)", "  mtxer r3",
                "  lwz r3, 392(r1)", "  mtlr r3", "  lwz r3, 396(r1)", "  mtctr r3",
                "  lmw r2, %d(r1)" % (256 + 8), "  lwz r0, 256(r1)"]
        for line in (body if body is not None else self.body):
            out.append(line if line.endswith(":") else "  " + line)
        out += ["c%d_end:" % i, "  stmw r0, %d(r1)" % DUMP,
                "  mfcr r3", "  stw r3, %d(r1)" % (DUMP + 128),
                "  mfxer r3", "  stw r3, %d(r1)" % (DUMP + 132),
                "  mflr r3", "  stw r3, %d(r1)" % (DUMP + 136),
                "  mfctr r3", "  stw r3, %d(r1)" % (DUMP + 140)]
        out += ["  stfd f%d, %d(r1)" % (n, DUMP + 152 + 8 * n) for n in range(32)]
        out += ["  mffs f0", "  stfd f0, %d(r1)" % (DUMP + 144),
                "  li r0, 4", "  li r3, 1", "  addi r4, r1, %d" % DUMP, "  li r5, %d" % DUMP_SIZE,
                "  sc"]
        return out


# The core's own steps for the operations where qemu rounds differently:
# single operations compute in double and round to single afterwards, and
# the negated fused forms round before they negate (as the architecture
# describes; qemu negates first, which differs under RN 2 and 3).
STEP_FORMS = {"fadds": ["fadd"], "fsubs": ["fsub"], "fmuls": ["fmul"], "fdivs": ["fdiv"],
              "fmadds": ["fmadd"], "fmsubs": ["fmsub"], "fsqrts": ["fsqrt"],
              "fnmadd": ["fmadd", "fneg"], "fnmsub": ["fmsub", "fneg"],
              "fnmadds": ["fmadd", "fneg"], "fnmsubs": ["fmsub", "fneg"]}


def step_form(case):
    """The case's block with each such operation replaced by a branch to its
    steps as separate double-precision instructions, out of line so that no
    address moves."""
    body, stubs = [], []
    for n, line in enumerate(case.body):
        name = line.split(" ")[0] if not line.endswith(":") else ""
        base = name.rstrip(".")
        if base in STEP_FORMS:
            operands = line[len(name):].strip()
            dest = operands.split(",")[0].strip()
            steps = ["%s %s" % (STEP_FORMS[base][0], operands)]
            if len(STEP_FORMS[base]) > 1:
                steps.append("fneg %s, %s" % (dest, dest))
            if base.endswith("s") and base != "fmsub" and base != "fnmsub":
                steps.append("frsp %s, %s" % (dest, dest))
            if name.endswith("."):
                op, rest = steps[-1].split(" ", 1)
                steps[-1] = op + ". " + rest
            stub, back = "c%d_s%d" % (case.index, n), "c%d_r%d" % (case.index, n)
            body += ["b " + stub, back + ":"]
            stubs += [stub + ":"] + ["  " + x for x in steps] + ["  b " + back]
        else:
            body.append(line)
    return body, stubs


def program_text(cases, variant=None):
    """One flat program: a branch over the case areas, the cases' code in
    order, an exit, then any out-of-line stubs (after everything, so that no
    address of the original program moves)."""
    out = ["# generated by ppc_diff.py", '  .section .case,"awx"', "  .globl _start", "_start:",
           "  b code"]
    for c in cases:
        out += c.area_lines()
    out += ["code:"]
    stubs = []
    for c in cases:
        if variant is c:
            body, extra = step_form(c)
            out += c.code_lines(body)
            stubs += extra
        else:
            out += c.code_lines()
    out += ["  li r0, 1", "  li r3, 0", "  sc"] + stubs
    return "\n".join(out) + "\n"


# The code generator's variants (environment of ppc_run), taken in turn by
# the batches of --jit and --compare-executors.
FEATURES_OFF = "sse41,lzcnt,movbe,fma"
VARIANTS = [
    ("dual-mapped", {}),
    ("toggled", {"VRN_JIT_TOGGLED": "1"}),
    ("dual-mapped without extensions", {"VRN_JIT_NO": FEATURES_OFF}),
    ("toggled without extensions", {"VRN_JIT_TOGGLED": "1", "VRN_JIT_NO": FEATURES_OFF}),
]


# ----------------------------------------------------------------------------
# Running

class Tools:
    def __init__(self, build):
        self.ppc_run = os.path.join(build, "tests", "tools", "ppc_run", "ppc_run")
        self.as_ = shutil.which("powerpc-linux-gnu-as")
        self.ld = shutil.which("powerpc-linux-gnu-ld")
        self.objcopy = shutil.which("powerpc-linux-gnu-objcopy")
        self.qemu = shutil.which("qemu-ppc")

    def missing(self, need_qemu=True):
        names = {"powerpc-linux-gnu-as": self.as_, "powerpc-linux-gnu-ld": self.ld,
                 "powerpc-linux-gnu-objcopy": self.objcopy}
        if need_qemu:
            names["qemu-ppc"] = self.qemu
        out = [n for n, p in names.items() if not p]
        if not os.access(self.ppc_run, os.X_OK):
            out.append(self.ppc_run)
        return out


def build_program(tools, text, work, name):
    s = os.path.join(work, name + ".s")
    o = os.path.join(work, name + ".o")
    elf = os.path.join(work, name + ".elf")
    raw = os.path.join(work, name + ".bin")
    script = os.path.join(work, "link.ld")
    if not os.path.exists(script):
        with open(script, "w") as f:
            f.write("ENTRY(_start)\nSECTIONS { . = 0x%x; .case : { *(.case) } "
                    "/DISCARD/ : { *(*) } }\n" % LOAD)
    with open(s, "w") as f:
        f.write(text)
    for cmd in ([tools.as_, "-mregnames", "-a32", "-mppc", "-o", o, s],
                [tools.ld, "--no-warn-rwx-segments", "-T", script, "-o", elf, o],
                [tools.objcopy, "-O", "binary", elf, raw]):
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0 and cmd[0] == tools.ld and "no-warn-rwx" in r.stderr:
            cmd = [c for c in cmd if c != "--no-warn-rwx-segments"]
            r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("%s failed:\n%s" % (os.path.basename(cmd[0]), r.stderr))
    return elf, raw


def run_qemu(tools, elf, fsqrt):
    r = subprocess.run([tools.qemu, "-cpu", "7400" if fsqrt else "603e", elf],
                       capture_output=True, timeout=120)
    return r.stdout, r.stderr.decode(errors="replace").strip()


class Mode:
    """How the core runs: the executor and the code generator's variant."""
    def __init__(self, executor="interpreter", variant=0):
        self.executor = executor      # "interpreter", "jit" or "compare"
        self.variant = variant

    def env(self):
        env = dict(os.environ)
        if self.executor != "interpreter":
            for name in ("VRN_JIT_TOGGLED", "VRN_JIT_NO"):
                env.pop(name, None)
            env.update(VARIANTS[self.variant][1])
        return env


def run_core(tools, raw, mode):
    cmd = [tools.ppc_run, "--quiet", "--budget", "200000000"]
    if mode.executor == "jit":
        cmd.append("--jit")
    elif mode.executor == "compare":
        cmd.append("--compare")
    r = subprocess.run(cmd + [raw], capture_output=True, timeout=300, env=mode.env())
    return r.stdout, r.stderr.decode(errors="replace").strip(), r.returncode


def split_dumps(data):
    return [data[i:i + DUMP_SIZE] for i in range(0, len(data) - DUMP_SIZE + 1, DUMP_SIZE)]


def compare(case, ref, got, fprf=True):
    """The differences between two dumps, as text lines, with the accepted
    known differences left out. Without `fprf` only RN of the FPSCR counts."""
    diffs = []
    w = lambda d, o: struct.unpack(">I", d[o:o + 4])[0]
    q = lambda d, o: struct.unpack(">Q", d[o:o + 8])[0]
    for n in range(32):
        if w(ref, 4 * n) != w(got, 4 * n):
            diffs.append("r%d: qemu %08x, core %08x" % (n, w(ref, 4 * n), w(got, 4 * n)))
    cr_mask = 0xF0FFFFFF if case.cr1_tainted else 0xFFFFFFFF
    if (w(ref, 128) ^ w(got, 128)) & cr_mask:
        diffs.append("cr: qemu %08x, core %08x" % (w(ref, 128), w(got, 128)))
    for name, o in (("xer", 132), ("lr", 136), ("ctr", 140)):
        if w(ref, o) != w(got, o):
            diffs.append("%s: qemu %08x, core %08x" % (name, w(ref, o), w(got, o)))
    fpscr_mask = 0x1F003 if fprf else 0x3
    fr, fg = w(ref, 148) & fpscr_mask, w(got, 148) & fpscr_mask
    accepted = (case.uses_fcmp and (fr ^ fg) == 0x10000) or \
        (case.uses_fctiw and fr & 0x1F000 == 0x11000) or \
        (case.reciprocal_fpr and (fr, fg) in ((0x04000 | fg & 3, 0x05000 | fg & 3),
                                              (0x08000 | fg & 3, 0x09000 | fg & 3)))
    if fr != fg and not accepted:
        diffs.append("fpscr (FPRF, RN): qemu %05x, core %05x" % (fr, fg))
    for n in range(32):
        a, b = q(ref, 152 + 8 * n), q(got, 152 + 8 * n)
        if n in case.tainted_fpr:
            a, b = a & 0xFFFFFFFF, b & 0xFFFFFFFF
        if n in case.reciprocal_fpr and (a, b) in ((0x3FE0000000000000, 0x7FF0000000000000),
                                                   (0xBFE0000000000000, 0xFFF0000000000000)):
            continue
        if a != b and not (is_nan64(a) and is_nan64(b) and (a ^ b) == 1 << 63):
            diffs.append("f%d: qemu %016x, core %016x" % (n, a, b))
    wr, wg = ref[WINDOW - DUMP:], got[WINDOW - DUMP:]
    for o in range(0, WINDOW_SIZE, 4):
        a, b = w(wr, o), w(wg, o)
        if a == b:
            continue
        if o >= FP_PART and (a ^ b) == 0x80000000:
            # a NaN stored as a single, or the high word of a stored double
            low = w(wr, o + 4) if o + 4 < WINDOW_SIZE else 0
            if is_nan32(a) or is_nan64((a << 32) | low):
                continue
        diffs.append("window +%d: qemu %08x, core %08x" % (o, a, b))
    return diffs


class Result:
    def __init__(self):
        self.passed = 0
        self.failed = []          # (case, differences)
        self.rounding_steps = 0


def save_failure(out_dir, case, diffs):
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "case_%d.s" % case.index)
    with open(path, "w") as f:
        f.write("# ppc_diff failure, case %d\n" % case.index)
        for d in diffs:
            f.write("# %s\n" % d)
        f.write(program_text([case]))
    return path


def compare_executors(tools, cases, raw, mode):
    """Per case None (the executors agreed), a list of differences, or
    'rerun' for cases after the first difference."""
    out, err, code = run_core(tools, raw, mode)
    dumps = split_dumps(out)
    results = []
    failed_at = None
    if code != 0:
        failed_at = min(len(dumps), len(cases) - 1)
    for k in range(len(cases)):
        if failed_at is None or k < failed_at:
            results.append(None)
        elif k == failed_at:
            lines = err.splitlines() or ["ppc_run exited with %d" % code]
            results.append(["%s: %s" % (VARIANTS[mode.variant][0], lines[0])] +
                           [line.strip() for line in lines[1:]])
        else:
            results.append("rerun")
    return results


def run_batch(tools, cases, work, mode):
    """Runs the cases in one program under both; returns per case None
    (passed), or a list of differences, or 'rerun' for cases after a stop."""
    name = "batch_%d" % cases[0].index
    elf, raw = build_program(tools, program_text(cases), work, name)
    if mode.executor == "compare":
        results = compare_executors(tools, cases, raw, mode)
        for suffix in (".s", ".o", ".elf", ".bin"):
            try:
                os.remove(os.path.join(work, name + suffix))
            except OSError:
                pass
        return results
    fsqrt = any(c.uses_fsqrt for c in cases)
    qout, qerr = run_qemu(tools, elf, fsqrt)
    pout, perr, _ = run_core(tools, raw, mode)
    qd, pd = split_dumps(qout), split_dumps(pout)
    results = []
    for k, case in enumerate(cases):
        if k < len(qd) and k < len(pd):
            diffs = compare(case, qd[k], pd[k])
            results.append(diffs or None)
        elif k == min(len(qd), len(pd)):
            why = []
            if k >= len(qd):
                why.append("qemu stopped: " + (qerr or "no output"))
            if k >= len(pd):
                why.append("core stopped: " + (perr or "no output"))
            results.append(why)
        else:
            results.append("rerun")
    for suffix in (".s", ".o", ".elf", ".bin"):
        try:
            os.remove(os.path.join(work, name + suffix))
        except OSError:
            pass
    return results


def check_step_form(tools, case, work, mode):
    """True when qemu, given the core's steps of the single and negated fused
    operations as separate instructions, agrees with the core on the
    original case."""
    elf_v, _ = build_program(tools, program_text([case], variant=case), work,
                             "variant_%d" % case.index)
    _, raw = build_program(tools, program_text([case]), work, "alone_%d" % case.index)
    qout, _ = run_qemu(tools, elf_v, case.uses_fsqrt)
    pout, _, _ = run_core(tools, raw, mode)
    qd, pd = split_dumps(qout), split_dumps(pout)
    # The steps' last instruction (fneg, frsp) may leave another class in
    # FPRF than the operation they stand for: the values decide.
    return len(qd) == 1 and len(pd) == 1 and not compare(case, qd[0], pd[0], fprf=False)


def run_cases(tools, cases, work, result, out_dir, mode):
    pending = [cases]
    while pending:
        batch = pending.pop()
        outcome = run_batch(tools, batch, work, mode)
        rest = [c for c, r in zip(batch, outcome) if r == "rerun"]
        if rest:
            pending.append(rest)
        for case, r in zip(batch, outcome):
            if r is None:
                result.passed += 1
            elif r != "rerun":
                if mode.executor != "compare" and case.uses_steps and \
                        check_step_form(tools, case, work, mode):
                    result.passed += 1
                    result.rounding_steps += 1
                else:
                    result.failed.append((case, r, save_failure(out_dir, case, r)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="the build tree holding ppc_run")
    ap.add_argument("--cases", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--first", type=int, default=0, help="index of the first case")
    ap.add_argument("--batch", type=int, default=200, help="cases per program")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("--out", help="where failing cases are saved (default BUILD/ppc_diff)")
    executor = ap.add_mutually_exclusive_group()
    executor.add_argument("--jit", action="store_true",
                          help="run the cases on the code generator (against qemu)")
    executor.add_argument("--compare-executors", action="store_true",
                          help="compare the interpreter with the code generator (no qemu)")
    args = ap.parse_args()
    executor = "compare" if args.compare_executors else "jit" if args.jit else "interpreter"

    tools = Tools(args.build)
    missing = tools.missing(need_qemu=executor != "compare")
    if missing:
        print("ppc_diff: skipped, missing: " + ", ".join(missing))
        return 77
    out_dir = args.out or os.path.join(args.build, "ppc_diff")
    result = Result()
    with tempfile.TemporaryDirectory(prefix="ppc_diff_") as work:
        indexes = list(range(args.first, args.first + args.cases))
        batches = [indexes[i:i + args.batch] for i in range(0, len(indexes), args.batch)]

        def job(numbered):
            number, batch = numbered
            sub = Result()
            d = tempfile.mkdtemp(dir=work)
            cases = [Case(i, args.seed) for i in batch]
            run_cases(tools, cases, d, sub, out_dir, Mode(executor, number % len(VARIANTS)))
            return sub

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for sub in pool.map(job, enumerate(batches)):
                result.passed += sub.passed
                result.rounding_steps += sub.rounding_steps
                result.failed += sub.failed

    result.failed.sort(key=lambda f: f[0].index)
    for case, diffs, path in result.failed[:20]:
        print("case %d failed (%s):" % (case.index, path))
        for d in diffs[:8]:
            print("  " + d)
    if executor != "interpreter":
        print("Code generator variants, one batch in turn each (extensions: SSE4.1, LZCNT, "
              "MOVBE, FMA): " + "; ".join(name for name, _ in VARIANTS))
    if executor == "compare":
        print("Interpreter against code generator, bit for bit after every case: core state, "
              "memory, bus accesses and the cycle of each, output")
    else:
        print("Known differences:")
        for title, reason in KNOWN_DIFFERENCES:
            print("  %s: %s" % (title, reason))
        print("%d cases passed only as the known rounding differences (double rounding, "
              "negation order)" % result.rounding_steps)
    print("seed %d: %d passed, %d failed" % (args.seed, result.passed, len(result.failed)))
    return 0 if not result.failed else 1


if __name__ == "__main__":
    sys.exit(main())
