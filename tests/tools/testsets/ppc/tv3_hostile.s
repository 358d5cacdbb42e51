# A guest that asks the board's devices for all the work they can be made
# to do, one after another; the board must make it wait for that work
# without holding up the host:
#  - 36,000 stores to SCSI registers that are not there;
#  - VROM-port uploads of 4096 x 4096 textures with their mipmaps, in a loop
#    ("vrom": the loop came round);
#  - a Real3D DMA of the greatest length, from RAM and past it into polygon
#    RAM and past that, waited for on its status bit ("dmax");
#  - SCRIPTS whose Move writes the DMA registers, the length last: that DMA
#    start is refused ("scdm": no DMA ran);
#  - and, with the results written, SCRIPTS of 100 Moves of 0xFFFFFF bytes
#    that run on for as long as the board runs (about 700 frames).

    .equ SCSI, 0xC1000000
    .equ DMA, 0xC2000000
    .equ VROM_PORT, 0x90000000
    .equ SCRIPTS, 0x100000           # in RAM
    .equ TABLE, 0x200000             # DMA register words for the Move
    .equ UPLOADS, 4

main:
    # SCSI registers 0x60 to 0xFF: 36,000 stores.
    li32 r20, SCSI
    li32 r21, 36000
    li r22, 0
1:  andi. r3, r22, 0x7F
    addi r3, r3, 0x60
    stbx r22, r20, r3
    addi r22, r22, 1
    cmpw r22, r21
    blt 1b

    # Uploads through the VROM port: address, header, then any word.
    li32 r20, VROM_PORT
    li32 r23, 0x00002000             # VROM word 0x200000, stored byte-reversed
    li32 r24, 0x00C08F00             # header 0x008FC000, byte-reversed: type 0,
                                     # 16-bit, 4096 x 4096 at (0, 0)
    li r22, 0
2:  stw r23, 0(r20)
    stw r24, 0(r20)
    stw r22, 0(r20)
    addi r22, r22, 1
    cmpwi r22, UPLOADS
    blt 2b
    li32 r3, ID_vrom
    mr r4, r22
    li r5, UPLOADS
    bl check

    # The longest DMA: 0xFFFFFFFF words (the engine takes 16 M of them), with
    # its interrupt bit, waited for on the status byte.
    li32 r20, DMA
    li r3, 1
    stb r3, 0x0E(r20)                # control: the interrupt on completion
    li r3, 0
    stw r3, 0(r20)                   # source 0
    li32 r3, 0x00000098              # destination 0x98000000, byte-reversed
    stw r3, 4(r20)
    li r3, -1
    stw r3, 8(r20)                   # length: the start
3:  lbz r4, 0x0C(r20)
    andi. r4, r4, 1
    beq 3b
    li r3, 1
    stb r3, 0x0D(r20)                # acknowledge
    li32 r3, ID_dmax
    li r5, 1
    bl check

    # SCRIPTS: a Move of the three DMA register words from TABLE to the
    # DMA registers (source 0, destination 0x1000, length 0x100000), then
    # an Interrupt. The Move's last word would start a DMA: refused.
    li32 r20, TABLE
    li r3, 0
    stw r3, 0(r20)
    li32 r3, 0x00100000
    stw r3, 4(r20)
    li32 r3, 0x00001000
    stw r3, 8(r20)
    li32 r20, SCRIPTS
    li32 r3, 0x0C0000C0              # Move Memory, 12 bytes, little-endian
    stw r3, 0(r20)
    li32 r3, 0x00002000              # from TABLE
    stw r3, 4(r20)
    li32 r3, 0x000000C2              # to DMA
    stw r3, 8(r20)
    li32 r3, 0x00000898              # Interrupt
    stw r3, 12(r20)
    li r3, 0
    stw r3, 16(r20)
    li32 r3, SCRIPTS
    bl start_scripts
4:  lbz r4, 0x14(r21)                # ISTAT bit 0: the Interrupt ran
    andi. r4, r4, 1
    beq 4b
    lbz r4, 0x0C(r21)                # DSTAT read: acknowledge
    li32 r20, DMA
    lbz r4, 0x0C(r20)
    andi. r4, r4, 1                  # no DMA ran, so no completion
    li32 r3, ID_scdm
    li r5, 0
    bl check
    li32 r3, MAGIC
    stw r3, 0(r31)

    # 100 Moves of 0xFFFFFF bytes from RAM to culling RAM and past it, then
    # an Interrupt nobody waits for.
    li32 r20, SCRIPTS
    li32 r3, 0xFFFFFFC0              # Move Memory, 0xFFFFFF bytes
    li r4, 0                         # from 0
    li32 r5, 0x0000008C              # to 0x8C000000
    li r22, 100
5:  stw r3, 0(r20)
    stw r4, 4(r20)
    stw r5, 8(r20)
    addi r20, r20, 12
    addi r22, r22, -1
    cmpwi r22, 0
    bne 5b
    li32 r3, 0x00000898
    stw r3, 0(r20)
    li r3, 0
    stw r3, 4(r20)
    li32 r3, SCRIPTS
    bl start_scripts
6:  b 6b

# r3: the SCRIPTS address, written to DSP low byte first (the last byte
# starts them). Leaves the SCSI base in r21.
start_scripts:
    li32 r21, SCSI
    stb r3, 0x2C(r21)
    srwi r3, r3, 8
    stb r3, 0x2D(r21)
    srwi r3, r3, 8
    stb r3, 0x2E(r21)
    srwi r3, r3, 8
    stb r3, 0x2F(r21)
    blr
