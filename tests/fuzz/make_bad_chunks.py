# Writes damaged function trees (the bytes after the chunk header) that the chunk check refuses,
# as fixtures of the precompiled-chunk fuzzer:
#   DIR=tests/fuzz/crashes/fuzz_vm_undump python3 tests/fuzz/make_bad_chunks.py
import struct, os
OPS = "MOVE LOADK LOADKX LOADBOOL LOADNIL GETUPVAL GETTABUP GETTABLE SETTABUP SETUPVAL SETTABLE NEWTABLE SELF ADD SUB MUL DIV MOD POW UNM NOT LEN CONCAT JMP EQ LT LE TEST TESTSET CALL TAILCALL RETURN FORLOOP FORPREP TFORCALL TFORLOOP SETLIST CLOSURE VARARG EXTRAARG".split()
O = {n: i for i, n in enumerate(OPS)}
def abc(op, a, b=0, c=0): return O[op] | (a << 6) | (b << 23) | (c << 14)
def abx(op, a, bx): return O[op] | (a << 6) | (bx << 14)
def asbx(op, a, sbx): return abx(op, a, sbx + 131071)
def ax(op, v): return O[op] | (v << 6)
def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v & 0xffffffff)
def fn(code, k=(), protos=(), ups=((1, 0),), maxstack=2, params=0, vararg=1):
    b = i32(0) + i32(0) + bytes([params, vararg, maxstack])
    b += i32(len(code)) + b''.join(u32(c) for c in code)
    b += i32(len(k)) + b''.join(b'\x03' + u32(v) for v in k)
    b += i32(len(protos)) + b''.join(protos)
    b += i32(len(ups)) + b''.join(bytes([s, x]) for s, x in ups)
    b += struct.pack('<Q', 0) + i32(0) + i32(0) + i32(0)
    return b
RET = abc('RETURN', 0, 1)
cases = {
  'loadk_far_constant': fn([abx('LOADK', 0, 262143), RET]),
  'register_past_stack': fn([abc('MOVE', 5, 0), RET]),
  'constant_operand_past_table': fn([abc('ADD', 0, 0, 256 + 3), RET], k=[0x10000]),
  'jump_past_end': fn([asbx('JMP', 0, 5), RET]),
  'jump_before_start': fn([asbx('JMP', 0, -3), RET]),
  'upvalue_past_table': fn([abc('GETUPVAL', 0, 3), RET]),
  'table_upvalue_past_table': fn([abc('SETTABUP', 2, 0, 0), RET]),
  'closure_past_functions': fn([abx('CLOSURE', 0, 1), RET], protos=[fn([RET], ups=())]),
  'no_return_at_end': fn([abc('LOADNIL', 0, 0)]),
  'test_without_jump': fn([abc('EQ', 1, 0, 0), RET, RET]),
  'loadkx_without_operand': fn([abc('LOADKX', 0), RET], k=[0]),
  'vararg_outside_vararg_function': fn([abc('VARARG', 0, 0), abc('RETURN', 0, 0)], vararg=0),
  'open_call_then_move': fn([abc('CALL', 0, 1, 0), abc('MOVE', 0, 1), RET]),
  'no_such_opcode': fn([45, RET]),
  'loop_past_end': fn([asbx('FORPREP', 0, 10), RET], maxstack=4),
  'generic_call_without_loop': fn([abc('TFORCALL', 0, 0, 1), RET], maxstack=8),
  'list_store_without_operand': fn([abc('NEWTABLE', 0), abc('SETLIST', 0, 1, 0), RET]),
  'concat_range_reversed': fn([abc('CONCAT', 0, 1, 0), RET]),
  'nested_function_bad_code': fn([abx('CLOSURE', 0, 0), RET], protos=[fn([abx('LOADK', 0, 7), RET], ups=())]),
}
out = os.path.join(os.environ['DIR'])
for name, body in cases.items():
    open(os.path.join(out, 'bad_code_' + name), 'wb').write(body)
