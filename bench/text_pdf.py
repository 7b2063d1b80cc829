#!/usr/bin/env python3
"""Writes a text PDF of N Letter pages in Helvetica, every page different, for the benchmarks.

   text_pdf.py OUT.pdf N              50 lines of 10 pt a page: "Page p line l: the quick brown fox ..."
   text_pdf.py OUT.pdf N --words      40 lines of 11 pt of words drawn from an office vocabulary
"""
import random
import sys

out, n = sys.argv[1], int(sys.argv[2])
words = "--words" in sys.argv[3:]
rng = random.Random(19)
vocab = ("paper scanner letter invoice amount total payment account office meeting report "
         "customer service number address street city order delivery receipt summary "
         "the of and to in for with on by from at as is are was this that").split()


def page_text(p):
    if words:
        lines = "".join("(%s) Tj T* " % " ".join(rng.choice(vocab) for _ in range(9)) for _ in range(40))
        return "BT /F1 11 Tf 16 TL 54 730 Td %s ET" % lines
    lines = "".join("(Page %d line %d: the quick brown fox jumps over the lazy dog 0123456789) Tj T* "
                    % (p + 1, l + 1) for l in range(50))
    return "BT /F1 10 Tf 12 TL 54 740 Td %s ET" % lines


objs = {1: b"<</Type/Catalog/Pages 2 0 R>>", 3: b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}
kids = []
for p in range(n):
    content = page_text(p).encode()
    c, pg = 4 + 2 * p, 5 + 2 * p
    objs[c] = b"<</Length %d>>stream\n" % len(content) + content + b"\nendstream"
    objs[pg] = (b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>"
                b"/Contents %d 0 R>>" % c)
    kids.append(b"%d 0 R" % pg)
objs[2] = b"<</Type/Pages/Kids[" + b" ".join(kids) + b"]/Count %d>>" % n
data, offsets = bytearray(b"%PDF-1.4\n"), {}
for num in sorted(objs):
    offsets[num] = len(data)
    data += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
xref = len(data)
size = max(objs) + 1
data += b"xref\n0 %d\n0000000000 65535 f \n" % size
for num in range(1, size):
    data += b"%010d 00000 n \n" % offsets[num]
data += b"trailer<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(out, "wb").write(data)
