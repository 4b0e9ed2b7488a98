; Program of our own for the debugger tests: it is run to BREAK, then stepped one instruction
; at a time. One instruction of each group, prefixed and undocumented ones included.
        org #8000
        db #34, #12             ; operand bytes of an instruction placed at &7FFF by the test
START:  di
        ld sp,#C000
        ld ix,#A000
        ld de,#A100
        ld hl,#5678
        xor a
        ld (#A000),a
BREAK:  nop
        nop
        ld a,#12
        ld a,#34
        push hl
        push hl
        set 0,(ix+#00)
        set 0,(ix+#00)
        ld bc,#1234
        ex af,af'
        ex af,af'
        exx
        exx
        add hl,bc
        rlc b
        db #CB, #31             ; SLL C
        neg
        ld (#A200),bc
        db #ED, #4C             ; NEG, undocumented copy
        im 1
        ldi
        ld iy,#B000
        db #DD, #24             ; INC IXH
        ld a,#77
        db #FD, #6F             ; LD IYL,A
        ld (ix+#05),#0F
        db #DD, #CB, #05, #00   ; RLC (IX+5),B
        ld bc,#7FC4
        out (c),c               ; RAM configuration 4: bank 0, block 0 at &4000
CROSS:  nop
        ld bc,#7FC0
        out (c),c               ; RAM configuration 0
        ld bc,#DFFF
        out (c),c               ; upper ROM 255
        ld bc,#7F80
        out (c),c               ; mode 0, both ROMs on
ROMS:   nop
        jr FWD
        nop
FWD:    call ROUT
        ld bc,#7F8C
        out (c),c               ; both ROMs off
LOOP:   jr LOOP
ROUT:   ret
