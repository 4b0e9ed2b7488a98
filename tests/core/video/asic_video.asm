; Plus cartridge of the ASIC video tests. Bank 0 at &0000: programs the CRTC for the usual
; screen, unlocks the ASIC, maps its page, sets the mode, the palette, the sprite colours,
; attributes and images of sprites 0 and 1, split screen and soft scroll from the parameter
; block, fills the screen with the pattern, then waits. With a raster line programmed the
; handler (IM 1) swaps the border between two colours once a frame, its first instruction the
; write; with `spin` set and no raster line it reads sprite 0's pixels without end.
; The tests patch the parameter block in the cartridge image before loading it; as it stands
; it shows sprite 0, 64 x 64 magenta pixels, at X 256, Y 60 on a black screen.

        org &0000
        di
        ld sp,&C000
        jp start

        org &0038
irq:    ld (hl),a               ; HL = &6420, A = the red and blue byte of the other colour
        xor c                   ; C = the two colours' bytes XORed
        ei
        ret

        org &0100
mode:       db 1
scroll:     db 0
split_line: db 0
split_hi:   db 0
split_lo:   db 0
pri:        db 0
border_b:   db 0                ; the second border colour's red and blue byte
spin:       db 0
palette:    ds 34               ; pens 0-15 and the border, red*16+blue then green
spr_colour: db &FF,&00          ; sprite colours 1-15
            ds 28
spr_attr:   db &00,&01,60,0,&0F,&0F,&0F,&0F
            ds 120              ; X low, X high, Y low, Y high, magnification x 4, sprites 0-15
spr_image:  ds 256,1            ; sprites 0 and 1, 16 rows of 16 pixels
            ds 256
pattern:    ds 256              ; screen bytes, repeated over &C000-&FFFF

start:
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
        ld hl,unlock
        ld d,17
send:   ld a,(hl)
        out (c),a
        inc hl
        dec d
        jr nz,send
        ld bc,&7FB8             ; RMR2: the register page at &4000
        out (c),c
        ld a,(mode)
        and 3
        or &88                  ; lower ROM on, upper ROM off
        out (c),a
        ld hl,palette
        ld de,&6400
        ld bc,64
        ldir
        ld hl,spr_attr
        ld de,&6000
        ld bc,128
        ldir
        ld hl,spr_image
        ld de,&4000
        ld bc,512
        ldir
        ld a,(split_hi)
        ld (&6802),a
        ld a,(split_lo)
        ld (&6803),a
        ld a,(split_line)
        ld (&6801),a
        ld a,(scroll)
        ld (&6804),a
        ld de,&C000
        ld a,64
fill:   ld hl,pattern
        ld bc,256
        ldir
        dec a
        jr nz,fill
        ld a,(pri)
        ld (&6800),a
        or a
        jr z,noirq
        ld a,(palette+32)
        ld hl,border_b
        xor (hl)
        ld c,a
        ld a,(hl)
        ld hl,&6420
        im 1
        ei
idle:   halt
        jr idle
noirq:  ld a,(spin)
        or a
        jr z,idle
spinl:  ld a,(&4000)
        jr spinl

crtc:   db &3F,&28,&2E,&8E,&26,&00,&19,&1E,&00,&07,&00,&00,&30,&00
unlock: db &FF,&00,&FF,&77,&B3,&51,&A8,&D4,&62,&39,&9C,&46,&2B,&15,&8A,&CD,&EE
