; Plus cartridge of the ASIC tests. Bank 0 at &0000: programs the CRTC for the usual screen,
; sends the unlock bytes of the parameter block to the CRTC select port, writes RMR2, sets the border through the register page, the
; raster line, vector and DMA channels, then takes interrupts in IM 2 and counts them by vector.
; The tests patch the parameter block in the cartridge image before loading it.

COUNT   equ &8000               ; interrupts by vector offset 0, 2, 4, 6, and stray ones
TABLE   equ &9000               ; IM 2 table, I = &90
LISTS   equ &A000               ; DMA lists of channels 0, 1, 2, 16 bytes each

        org &0000
        di
        ld sp,&C000
        jp start

        org &0040
port_hi:    db &BC              ; unlock port, high byte
unlock_len: db 17
unlock:     db &FF,&00,&FF,&77,&B3,&51,&A8,&D4,&62,&39,&9C,&46,&2B,&15,&8A,&CD,&EE
rmr2:       db &B8
pri:        db 0
ivr:        db &20
dcsr:       db 0
prescaler:  db 0
dma_list:   ds 48

start:
        ; counters and the IM 2 table: every entry points at the stray handler (&3F3F)
        ld hl,COUNT
        ld b,8
clear:  ld (hl),0
        inc hl
        djnz clear
        ld hl,TABLE
        ld b,0
fill:   ld (hl),&3F
        inc hl
        djnz fill
        ld (hl),&3F
        ; CRTC registers 0-13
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
        ; unlock sequence
        ld a,(port_hi)
        ld b,a
        ld c,0
        ld hl,unlock
        ld a,(unlock_len)
        ld d,a
send:   ld a,(hl)
        out (c),a
        inc hl
        dec d
        jr nz,send
        ; RMR2 through the Gate Array port
        ld b,&7F
        ld a,(rmr2)
        out (c),a
        ; border pure red through the page (RAM when the page is not mapped)
        ld a,&F0
        ld (&6420),a
        xor a
        ld (&6421),a
        ; vectors of the four sources
        ld a,(ivr)
        and &F8
        ld l,a
        ld h,&90
        ld de,handlers
        ld b,4
vect:   ld a,(de)
        ld (hl),a
        inc de
        inc hl
        ld a,(de)
        ld (hl),a
        inc de
        inc hl
        djnz vect
        ; DMA lists into RAM, channel addresses and prescalers
        ld hl,dma_list
        ld de,LISTS
        ld bc,48
        ldir
        ld hl,&6C00
        ld de,LISTS
        ld b,3
chan:   ld (hl),e
        inc hl
        ld (hl),d
        inc hl
        ld a,(prescaler)
        ld (hl),a
        inc hl
        inc hl
        ld a,e
        add a,16
        ld e,a
        djnz chan
        ld a,(ivr)
        ld (&6805),a
        ld a,(pri)
        ld (&6800),a
        ld a,&90
        ld i,a
        im 2
        ld a,(dcsr)
        ld (&6C0F),a
        ei
idle:   halt
        jr idle

handlers:   dw vec0, vec2, vec4, vec6
crtc:       db &3F,&28,&2E,&8E,&26,&00,&19,&1E,&00,&07,&00,&00,&30,&00

vec0:   push hl
        ld hl,COUNT
        jr count
vec2:   push hl
        ld hl,COUNT+1
        jr count
vec4:   push hl
        ld hl,COUNT+2
        jr count
vec6:   push hl
        ld hl,COUNT+3
count:  inc (hl)
        pop hl
        ei
        reti

        org &3F3F
stray:  push hl
        ld hl,COUNT+4
        inc (hl)
        pop hl
        ei
        reti
