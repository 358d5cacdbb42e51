| Stops with every level enabled; after each interrupt counts once in D1
| and stops again.
  .include "vectors.inc"
start:
  stop #0x2000
  addq.l #1,%d1
  bra.s start
