# Writes online list pages (1024 x 544 pictures of 32 cells: a 128 x 128 label, then 5 text
# rows of one character per pixel in the green channel) as seeds of the list-page fuzzer:
# whole pages, pages with odd cells, pictures of other sizes and kinds, cut and damaged files.
#   DIR=tests/fuzz/corpus/fuzz_list_page python3 tests/fuzz/make_list_pages.py
import os, struct, zlib

W, H, CW, CH = 1024, 544, 128, 136

def chunk(kind, body, crc=None):
    c = zlib.crc32(kind + body) if crc is None else crc
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', c & 0xffffffff)

def png(w, h, rows, colour=6, depth=8, plte=None):
    # rows: bytes per row, already in the colour type's layout; every row filtered "up"
    raw, prev = bytearray(), None
    for r in rows:
        raw.append(2)
        raw += bytes((a - b) & 255 for a, b in zip(r, prev)) if prev is not None else r
        prev = r
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0))
    if plte: out += chunk(b'PLTE', plte)
    return out + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')

def page(cells, w=W, h=H):
    # cells: list of (label rgb, [row texts as bytes]) laid out 8 to a row
    px = [bytearray(b'\x00\x00\x00\xff' * w) for _ in range(h)]
    for c, (rgb, texts) in enumerate(cells[:32]):
        x, y = (c % 8) * CW, (c // 8) * CH
        for yy in range(128):
            if y + yy < h: px[y + yy][x * 4:(x + 128) * 4] = (bytes(rgb) + b'\xff') * 128
        for r, t in enumerate(texts[:5]):
            if y + 128 + r >= h: continue
            for i, ch in enumerate(t[:128]):
                px[y + 128 + r][(x + i) * 4:(x + i) * 4 + 4] = bytes((0, ch, 0, 255))
    return png(w, h, [bytes(r) for r in px])

def cart(i, lid=b'', mid=b'', title=None, author=b'Maker X', head=None):
    head = head if head is not None else b'%d 5 %d' % (i, i % 4)
    title = title if title is not None else b'Cart %d' % i
    # labels within a few steps of black: the fuzzer's palette is all black, and a colour far
    # from every entry costs a search of the whole palette for each pixel
    return ((i * 3) % 8, (i * 5) % 8, (i * 7) % 8), [head, title, author, lid, mid]

def save(name, data):
    with open(os.path.join(os.environ.get('DIR', '.'), name), 'wb') as f: f.write(data)

full = page([cart(i, lid=b'cart-%d' % i if i % 3 == 0 else b'') for i in range(1, 33)])
save('full.pip.png', full)
save('last_page.pip.png', page([cart(i) for i in range(33, 41)]))
save('odd_cells.pip.png', page([
    cart(1, head=b'99999999999999 5 1'),
    cart(2, head=b'000000000 5 1'),
    cart(3, head=b'-7 -8 -9'),
    cart(4, head=b'  12'),
    cart(5, head=b'x 5 1'),
    cart(6, title=b'T' * 128, author=b'A' * 128, lid=b'L' * 128, mid=b'M' * 128),
    cart(7, title=b'Bar|\x01\x7f\x80\xff end   ', author=b'Who? Me!  '),
    cart(8, lid=b'../../x', mid=b'ab-cd_9'),
] + [cart(i) for i in range(9, 33)]))
save('wrong_size.pip.png', page([cart(1)], 1024, 543))
save('small.pip.png', page([], 64, 64))
grey = png(W, H, [bytes([y & 255]) * W for y in range(H)], colour=0)
save('grey.pip.png', grey)
save('palette.pip.png', png(W, H, [bytes([1]) * W] * H, colour=3, plte=b'\x00\x00\x00\x00\x07\x00'))
# cut: inside the header, inside the picture data, before the end chunk
for name, n in (('header', 40), ('data', len(full) // 2), ('end', len(full) - 12)):
    save('cut_%s.pip.png' % name, full[:n])
# damaged: a wrong check sum, and picture data that does not inflate (its check sum right)
i = full.index(b'IDAT')
n = struct.unpack('>I', full[i - 4:i])[0]
body = bytearray(full[i + 4:i + 4 + n])
save('bad_crc.pip.png', full[:i + 4 + n] + b'\0\0\0\0' + full[i + 8 + n:])
body[n // 2] ^= 0x5a
save('bad_data.pip.png', full[:i - 4] + chunk(b'IDAT', bytes(body)) + full[i + 8 + n:])
