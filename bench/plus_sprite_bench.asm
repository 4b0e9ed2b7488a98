; Cartridge of plus_sprite_bench (its bytes are in plus_sprite_bench.cpp, assembled with pasmo):
; the ASIC unlocked and its page mapped, 16 sprites of 32 x 32 (or none when `grossi` is 0)
; over a mode-1 screen, the three DMA channels writing the sound generator on every line, and a
; raster interrupt on line 100 whose handler restarts the channels, rewrites pen 0, moves every
; sprite one pixel right and steps the horizontal soft scroll, once a frame.

SCROLL  equ &8000
LISTS   equ &A000

        org &0000
        di
        jp start

        org &0038
        push af
        push bc
        push de
        push hl
        ld hl,dma_regs
        ld de,&6C00
        ld bc,12
        ldir
        ld a,r
        ld (&6400),a
        ld hl,&6000
        ld b,16
move:   inc (hl)
        ld a,l
        add a,8
        ld l,a
        djnz move
        ld hl,SCROLL
        ld a,(hl)
        inc a
        and 15
        ld (hl),a
        ld (&6804),a
        pop hl
        pop de
        pop bc
        pop af
        ei
        ret

        org &0100
grossi: db &0A                  ; magnification of the 16 sprites, 0: sprites off

start:  ld sp,&C000
        ld hl,crtc
        ld bc,&BC00
regs:   out (c),c
        inc b
        ld a,(hl)
        out (c),a
        dec b
        inc hl
        inc c
        ld a,c
        cp 14
        jr nz,regs
        ld bc,&BC00
        ld hl,unlock
        ld d,17
send:   ld a,(hl)
        out (c),a
        inc hl
        dec d
        jr nz,send
        ld bc,&7FB8
        out (c),c
        ld a,&89                ; mode 1, lower ROM on
        out (c),a
        ; sprite images: the code bytes, low nibbles, or 1 so that every pixel shows
        ld hl,&0000
        ld de,&4000
img:    ld a,(hl)
        or 1
        ld (de),a
        inc hl
        inc de
        ld a,d
        cp &50
        jr nz,img
        ; sprite colours 1-15
        ld hl,&6422
        ld b,30
col:    ld (hl),b
        inc hl
        djnz col
        ; sprite n at X = 36n, Y = 10n, 32 x 32
        ld hl,&6000
        ld b,16
        ld de,0
        ld c,0
spr:    ld (hl),e
        inc hl
        ld (hl),d
        inc hl
        ld (hl),c
        inc hl
        ld (hl),0
        inc hl
        ld a,(grossi)
        ld (hl),a
        inc hl
        inc hl
        inc hl
        inc hl
        ex de,hl
        push bc
        ld bc,36
        add hl,bc
        pop bc
        ex de,hl
        ld a,c
        add a,10
        ld c,a
        djnz spr
        ; DMA registers and lists
        ld hl,dma_regs
        ld de,&6C00
        ld bc,12
        ldir
        ld hl,dma_lists
        ld de,LISTS
        ld bc,48
        ldir
        xor a
        ld (SCROLL),a
        ld a,100
        ld (&6800),a
        ld a,7
        ld (&6C0F),a
        im 1
        ei
idle:   halt
        jr idle

crtc:   db &3F,&28,&2E,&8E,&26,&00,&19,&1E,&00,&07,&00,&00,&30,&00
unlock: db &FF,&00,&FF,&77,&B3,&51,&A8,&D4,&62,&39,&9C,&46,&2B,&15,&8A,&CD,&EE
dma_regs:
        dw LISTS
        db 0,0
        dw LISTS+16
        db 0,0
        dw LISTS+32
        db 0,0
; each channel: REPEAT 4095; LOAD R(8 + c) = 15; LOAD R(8 + c) = 0; LOOP; STOP
dma_lists:
        dw &2FFF, &080F, &0800, &4001, &4020, 0, 0, 0
        dw &2FFF, &090F, &0900, &4001, &4020, 0, 0, 0
        dw &2FFF, &0A0F, &0A00, &4001, &4020, 0, 0, 0
