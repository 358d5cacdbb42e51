#!/usr/bin/env python3
"""Save states of whole boards through sound_board_render: a board saved in
the middle of playing (inside a decoded MPEG frame, with voices sounding)
and loaded into a fresh board must go on to write exactly the same output,
compared with cmp; a truncated state must be refused.

usage: sound_board_state_test.py RENDER PROGRAM_DIR OUT_DIR BOARD..."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_fixtures as fx  # noqa: E402

RENDER, PROGRAMS, OUT_DIR = sys.argv[1:4]
BOARDS = sys.argv[4:]


def board_args(board, tmp):
    """The command line of each board playing its test program: the board
    and its ROMs, and the bytes that start it (sent only before the save)."""
    mp2 = fx.mpeg_stream(tmp, 'music', 2.0, 440, 660)
    size = os.path.getsize(mp2)
    prog = lambda name: os.path.join(PROGRAMS, name)  # noqa: E731
    if board == 'm1':
        pcm = fx.multipcm_rom(os.path.join(tmp, 'pcm1.bin'))
        return (['--board', 'm1', '--program', prog('m1_tone.bin'), '--pcm1', pcm,
                 '--mpeg-program', prog('dsbz80_player.bin'), '--mpeg', mp2],
                ['--bytes', '1:' + fx.hex_bytes(fx.z80_play_bytes(size))])
    if board == 'dsbz80':
        return (['--board', 'dsbz80', '--program', prog('dsbz80_player.bin'), '--mpeg', mp2],
                ['--bytes', '1:' + fx.hex_bytes(fx.z80_play_bytes(size))])
    if board in ('dsb2', 'dsb2_model3'):
        return (['--board', 'dsb2', '--program', prog('dsb2_forward.bin'), '--mpeg', mp2] +
                (['--extended'] if board == 'dsb2_model3' else []),
                ['--bytes', '1:' + fx.hex_bytes(fx.dsb2_play_bytes(size))])
    if board in ('model2', 'model2_dsb2'):
        extra = ['--dsb', 'dsb2', '--mpeg-program', prog('dsb2_forward.bin'), '--mpeg', mp2] \
            if board == 'model2_dsb2' else []
        start = fx.dsb2_play_bytes(size) if extra else [0x41, 0x42, 0x43]
        return (['--board', 'model2', '--program', prog('m2_tone.bin')] + extra,
                ['--bytes', '1:' + fx.hex_bytes(start)])
    if board.startswith('model3'):
        extra, start = [], [0x41, 0x42]
        if board == 'model3_dsb1':
            extra = ['--dsb', 'dsb1', '--mpeg-program', prog('dsbz80_player.bin'), '--mpeg', mp2]
            start = fx.z80_play_bytes(size)
        elif board == 'model3_dsb2':
            extra = ['--dsb', 'dsb2', '--mpeg-program', prog('dsb2_forward.bin'), '--mpeg', mp2]
            start = fx.dsb2_play_bytes(size)
        return (['--board', 'model3', '--program', prog('m3_quad.bin'), '--audio', 'quadmix'] + extra,
                ['--bytes', '1:' + fx.hex_bytes(start)])
    raise SystemExit('unknown board ' + board)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    failures = 0
    for board in BOARDS:
        tmp = tempfile.mkdtemp(prefix='state_%s_' % board)
        board_line, start = board_args(board, tmp)
        args = [RENDER] + board_line
        state = os.path.join(tmp, 'mid.state')
        a = os.path.join(OUT_DIR, 'state_%s_saved.wav' % board)
        b = os.path.join(OUT_DIR, 'state_%s_loaded.wav' % board)
        # Saved at frame 23, then 67 frames (over 44,100 output frames) compared.
        fx.run(*args, *start, '--frames', '90', '--save-state', '23:' + state, '--from-frame', '23', '--out', a)
        fx.run(*args, '--frames', '67', '--load-state', '0:' + state, '--out', b)
        same = subprocess.run(['cmp', a, b]).returncode == 0
        audible = os.path.getsize(a) > 44 + 4 * 44100
        ok = same and audible
        print('%s %s: the loaded board goes on as the saved one' % ('ok  ' if ok else 'FAIL', board))
        failures += not ok

        cut = os.path.join(tmp, 'cut.state')
        shutil.copy(state, cut)
        with open(cut, 'r+b') as f:
            f.truncate(os.path.getsize(state) - 7)
        refused = subprocess.run(args + ['--frames', '2', '--load-state', '0:' + cut],
                                 capture_output=True, text=True)
        ok = refused.returncode == 1 and 'refused' in refused.stderr
        print('%s %s: a truncated state is refused' % ('ok  ' if ok else 'FAIL', board))
        failures += not ok
        shutil.rmtree(tmp, ignore_errors=True)
    print('%d failure(s)' % failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
