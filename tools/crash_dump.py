#!/usr/bin/env python3
"""Reads a crash dump file and prints what it holds, one fact per line.

The layout (little-endian): magic b"VOKDUMP\\0", u32 version, u32 0; records
of u32 type, u32 0, u64 length and the payload; a record of type 0 ends it.
  1 fault: i32 signal, i32 code, u64 address, i32 pid, i32 tid,
    u32 exception code, u32 flags
  2 registers: 23 u64 (r8..r15, rdi, rsi, rbp, rbx, rdx, rax, rcx, rsp,
    rip, eflags, csgsfs, err, trapno, oldmask, cr2)
  3 memory map text, 4 memory (u64 start, bytes), 5 executable path

usage: crash_dump.py DUMP
Prints: signal, code, address, exception, flags, rip, rsp, maps lines,
memory blocks, stack_ok (the first memory block is the stack), exe.
Exits 1 on a malformed file.
"""
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

REGS = ['r8', 'r9', 'r10', 'r11', 'r12', 'r13', 'r14', 'r15', 'rdi', 'rsi', 'rbp', 'rbx', 'rdx', 'rax',
        'rcx', 'rsp', 'rip', 'eflags', 'csgsfs', 'err', 'trapno', 'oldmask', 'cr2']


def main():
    data = open(sys.argv[1], 'rb').read()
    if data[:8] != b'VOKDUMP\0' or len(data) < 16:
        sys.exit('bad magic')
    version, = struct.unpack_from('<I', data, 8)
    if version != 1:
        sys.exit('bad version')
    pos = 16
    out = {'memory': 0, 'maps': 0}
    memory = []
    ended = False
    while pos + 16 <= len(data):
        rtype, _, length = struct.unpack_from('<IIQ', data, pos)
        pos += 16
        if pos + length > len(data):
            sys.exit('record past the end')
        payload = data[pos:pos + length]
        pos += length
        if rtype == 0:
            ended = True
            break
        if rtype == 1:
            sig, code, addr, pid, tid, exc, flags = struct.unpack_from('<iiQiiII', payload)
            out.update(signal=sig, code=code, address='%x' % addr, exception='%08x' % exc, flags=flags)
        elif rtype == 2:
            regs = dict(zip(REGS, struct.unpack_from('<23Q', payload)))
            out.update(rip='%x' % regs['rip'], rsp='%x' % regs['rsp'])
        elif rtype == 3:
            out['maps'] = payload.decode('utf-8', 'replace').count('\n')
        elif rtype == 4:
            start, = struct.unpack_from('<Q', payload)
            memory.append((start, len(payload) - 8))
            out['memory'] += 1
        elif rtype == 5:
            out['exe'] = payload.decode('utf-8', 'replace')
    if not ended or pos != len(data):
        sys.exit('no end record')
    if 'rsp' in out:
        # The stack starts at the stack pointer, or just above it when the
        # pointer ran into the guard page of an overflowed stack.
        rsp = int(out['rsp'], 16)
        out['stack_ok'] = int(bool(memory) and 0 <= memory[0][0] - rsp < (1 << 20) and memory[0][1] > 0)
    for k, v in out.items():
        print(k, v)


if __name__ == '__main__':
    main()
