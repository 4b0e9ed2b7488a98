// The debug server's web page.
#include "debug/web_page.h"

#include "config/user_file.h"

// Supplies the HTML of the debug server's browser interface: the text of the page file when one is
// named and can be read, otherwise the page built into the program. The built-in page is one
// string of HTML, style and script that works in the browser and talks back through /api/ping,
// /api/keytype, /api/keypress and /api/keymap, so those paths and the JSON member names it uses
// must stay in step with the server. Its on-screen keys send characters as text and keypad keys as
// numeric codes. The key mapping is fetched when its panel is first opened.
std::string web_page(const std::string& html_path) {
    // An empty path means that no page file is wanted, and the read is skipped. Otherwise the file
    // is asked for again at each call: nothing is kept between calls, so an edited page can show
    // at the next request without a restart, at the price of one file read per page. The limit
    // handed to the read is 64u << 20, which is 64 x 1048576 = 67108864 bytes; the unsigned
    // constant fits a 32-bit type with room to spare.
    if (!html_path.empty()) {
        // A page file larger than this is not a page; a FIFO or a device is never read.
        const UserFile file = read_user_file(html_path, 64u << 20);
        // A failed read is not reported to the caller: control falls through to the built-in page,
        // so a wrong path shows up as the fallback heading in the browser and not as an error.
        // Text that was read is returned as it stands, with no check that it is HTML and nothing
        // merged in. A page of one's own therefore has to bring its own script, including the part
        // that takes the token from the address and sends it along with each API call.
        if (file.ok()) return file.text();
    }
    // The array becomes a std::string here, and that conversion stops at the first zero byte, so
    // the page text must not contain one. Each call builds a fresh copy that belongs to the
    // caller, and the constant itself is left alone. The name is used before its definition below,
    // so it has to be declared ahead of this function; that declaration must be extern, because a
    // const array at namespace scope is otherwise private to its source file.
    return WEB_UI_HTML;
}

const char WEB_UI_HTML[] = R"QVHTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>Quorvale Lite - web interface</title>
<style>
body{background:#15171c;color:#d8dce4;font-family:monospace;margin:16px}
h1{font-size:18px;margin:0 0 8px}h1 small{color:#8a93a3;font-weight:normal}
.note{background:#2a2413;border:1px solid #6d5a1c;padding:8px;margin:8px 0 14px;color:#e6cf85}
.panel{border:1px solid #353a45;background:#1c1f26;padding:10px;margin-bottom:14px}
.panel h2{font-size:15px;margin:0 0 8px;cursor:default}
#maptitle{cursor:pointer;user-select:none}
input[type=text]{background:#0f1115;color:#e0e0e0;border:1px solid #444;padding:4px;width:360px;font-family:monospace}
button{background:#2d333f;color:#e0e4ec;border:1px solid #4a5263;font-family:monospace;cursor:pointer;padding:3px 6px}
button:hover{background:#3a4252}
.wrap{display:flex;gap:18px;flex-wrap:wrap;margin-top:8px}
.row{display:flex;gap:3px;margin-bottom:3px}
.key{min-width:34px;height:34px;display:flex;flex-direction:column;align-items:center;justify-content:center;font-size:12px}
.key .s{font-size:9px;color:#8a93a3}.key.on1{background:#7a6a12}.key.on2{background:#1f6b2a}
.wide{min-width:300px}.mid{min-width:58px}
.pad{display:grid;grid-template-columns:repeat(4,44px);gap:3px;align-content:start}
#status{min-height:18px;margin-top:6px;color:#9fd39f}
table{border-collapse:collapse;margin-top:6px}td,th{border:1px solid #353a45;padding:2px 6px;font-size:12px;text-align:left}
#overlay{display:none;position:fixed;inset:0;background:rgba(10,10,14,.92);z-index:9;align-items:center;justify-content:center;flex-direction:column;font-size:18px;color:#f0c060}
</style></head><body>
<div id="overlay"><div style="font-size:48px">&#9888;</div><div>Quorvale is not connected</div><div style="font-size:13px;color:#aaa">Waiting for the emulator web server&#8230;</div></div>
<h1>Quorvale Lite web interface <small>(built-in fallback)</small></h1>
<div class="note">The built-in page: the virtual keyboard. A page of your own is served instead when a file
quorvale-lite.html stands beside the program (quorvale-lite) or --web-html FILE names one.</div>
<div class="panel" id="vkbd"><h2>Virtual Keyboard</h2>
<input type="text" id="text" placeholder="Text to send to the CPC..."> <button id="send">Send</button> <button id="clear">Clear</button>
<div class="wrap"><div id="grid"></div><div class="pad" id="pad"></div></div>
<div id="status"></div></div>
<div class="panel"><h2 id="maptitle"><span id="maparrow">&#9654;</span> Keyboard Mapping</h2><div id="mapbody" style="display:none"></div></div>
<script>
"use strict";
const TOKEN=new URLSearchParams(location.search).get("token");
function hdrs(json){const h={};if(json)h["Content-Type"]="application/json";if(TOKEN)h["X-Quorvale-Token"]=TOKEN;return h;}
function esc(s){return String(s).replace(/[&<>"']/g,c=>({"&":"&amp;","<":"&lt;",">":"&gt;","\"":"&quot;","'":"&#39;"}[c]));}
let statusTimer=0;
function status(t){const e=document.getElementById("status");e.textContent=t;clearTimeout(statusTimer);statusTimer=setTimeout(()=>{e.textContent="";},3000);}
function post(path,obj){return fetch(path,{method:"POST",headers:hdrs(true),body:JSON.stringify(obj)}).then(r=>{if(!r.ok)throw new Error(r.status);return r;});}
function sendText(t){return post("/api/keytype",{text:t}).catch(()=>{status("Error");throw 0;});}
function sendVk(v){return post("/api/keypress",{vk:v}).catch(()=>status("Error"));}
function ping(){fetch("/api/ping",{headers:hdrs(false),cache:"no-store"}).then(r=>{if(r.ok)document.getElementById("overlay").style.display="none";}).catch(()=>{document.getElementById("overlay").style.display="flex";});}
ping();setInterval(ping,1000);
const field=document.getElementById("text");
function sendField(){const t=field.value;if(!t)return;sendText(t).then(()=>{status("Sent \u2713");field.value="";}).catch(()=>{});}
document.getElementById("send").onclick=sendField;
document.getElementById("clear").onclick=()=>{field.value="";};
field.addEventListener("keydown",e=>{if(e.key==="Enter")sendField();});
// Keys: [normal, shifted] or special names.
const ROWS=[
 [["1","!"],["2","\""],["3","#"],["4","$"],["5","%"],["6","&"],["7","'"],["8","("],["9",")"],["0","_"],["-","="],["^","~"],["\\","|"],["DEL"]],
 [["TAB"],["q","Q"],["w","W"],["e","E"],["r","R"],["t","T"],["y","Y"],["u","U"],["i","I"],["o","O"],["p","P"],["[","{"],["]","}"],["RETURN"]],
 [["CAPS"],["a","A"],["s","S"],["d","D"],["f","F"],["g","G"],["h","H"],["j","J"],["k","K"],["l","L"],[";","+"],[":","*"],["@","|"]],
 [["SHIFT"],["z","Z"],["x","X"],["c","C"],["v","V"],["b","B"],["n","N"],["m","M"],[",","<"],[".",">"],["/","?"],["SHIFT"]],
 [["SPACE"]]];
const SPECIAL={DEL:"\b",TAB:"\t",RETURN:"\n",SPACE:" "};
let shiftState=0,caps=false;
function charOf(k){const n=k[0],s=k[1];if(s===undefined)return SPECIAL[n];if(shiftState>0)return s;if(caps&&/^[a-z]$/.test(n))return s;return n;}
function drawGrid(){const g=document.getElementById("grid");g.innerHTML="";for(const row of ROWS){const r=document.createElement("div");r.className="row";for(const k of row){const b=document.createElement("button");b.className="key";const n=k[0];
 if(k.length===1){b.textContent=n==="SPACE"?"Space":n;if(n==="SPACE")b.classList.add("wide");else b.classList.add("mid");
  if(n==="SHIFT"){b.dataset.key="SHIFT";if(shiftState===1)b.classList.add("on1");if(shiftState===2)b.classList.add("on2");b.onclick=()=>{shiftState=(shiftState+1)%3;drawGrid();};}
  else if(n==="CAPS"){b.dataset.key="CAPS";if(caps)b.classList.add("on2");b.onclick=()=>{caps=!caps;drawGrid();};}
  else{b.dataset.key=n;b.onclick=()=>{sendText(SPECIAL[n]).catch(()=>{});};}}
 else{const c=charOf(k);b.dataset.key=n;b.innerHTML="<span>"+esc(c)+"</span>"+(k[1]!==c?"<span class=s>"+esc(k[1])+"</span>":"");
  b.onclick=()=>{const ch=charOf(k);if(shiftState===1){shiftState=0;drawGrid();}sendText(ch).catch(()=>{});};}
 r.appendChild(b);}g.appendChild(r);}}
drawGrid();
// The CPC keypad block: CPC key codes.
const PAD=[];for(let i=0;i<10;i++)PAD.push(["f"+i,0x9D+i]);
PAD.push(["\u2191",0x99],["\u2190",0x98],["\u2193",0x9B],["\u2192",0x9A],["CLR",0x9C],["ESC",0x97]);
const pad=document.getElementById("pad");
for(const [label,vk] of PAD){const b=document.createElement("button");b.className="key";b.textContent=label;b.dataset.vk=vk;b.onclick=()=>sendVk(vk);pad.appendChild(b);}
// Mapping panel.
const HOST={0x0D:"Enter",0x08:"Bksp",0x09:"Tab",0x1B:"Esc",0x7F:"Del",0x40000039:"Caps",0x400000E1:"LSh",0x400000E5:"RSh",0x400000E0:"LCtrl",0x400000E4:"RCtrl",0x400000E2:"LAlt",0x400000E6:"RAlt",
 0x4000004F:"\u2192",0x40000050:"\u2190",0x40000051:"\u2193",0x40000052:"\u2191",0x4000004A:"Home",0x4000004B:"PgUp",0x4000004D:"End",0x4000004E:"PgDn",0x40000049:"Ins",0x40000058:"KPEnt",0x40000063:"KP.",0x40000064:"<>",0x40000062:"KP0"};
for(let i=0;i<12;i++)HOST[0x4000003A+i]="F"+(i+1);for(let i=1;i<10;i++)HOST[0x40000058+i]="KP"+i;
function keyName(kc){const n=parseInt(kc,16);if(isNaN(n))return "?";if(n>=0x20&&n<=0x7E)return String.fromCharCode(n);if(HOST[n])return HOST[n];return "0x"+n.toString(16);}
// Labels of the CPC key names: the character, arrow or word printed on the key.
const LABELS={EXCLAMATION_MARK:"!",QUOTATION_MARK:"\"",NUMBER_SIGN:"#",DOLLAR_SIGN:"$",PERCENT_SIGN:"%",AMPERSAND:"&",APOSTROPHE:"'",
 LEFT_PARENTHESIS:"(",RIGHT_PARENTHESIS:")",LOW_LINE:"_",HYPHEN_MINUS:"-",EQUALS_SIGN:"=",CIRCUMFLEX_ACCENT:"^",POUND_SIGN:"\u00A3",
 COMMERCIAL_AT:"@",VERTICAL_LINE:"|",LEFT_SQUARE_BRAKET:"[",PARAGRAPHE:"\u00A7",COLON:":",ASTERISK:"*",SEMI_COLON:";",PLUS_SIGN:"+",
 RIGHT_SQUARE_BRAKET:"]",TWO_POINT:"\u00A8",COMMA:",",LESS_THAN_SIGN:"<",FULL_STOP:".",GREATER_THAN_SIGN:">",SOLIDUS:"/",
 QUESTION_MARK:"?",REV_SOLIDUS:"\\",E_WITH_ACUTE:"\u00E9",E_WITH_GRAVE:"\u00E8",C_WITH_CEDILLA:"\u00E7",A_WITH_GRAVE:"\u00E0",
 U_WITH_GRAVE:"\u00F9",N_WITH_TILDE:"\u00F1",DEGRE:"\u00B0",MICRON:"\u00B5",LEFT_CROCHET:"{",RIGHT_CROCHET:"}",N_WITH_TILDE_M:"\u00D1",
 GRAVE_ACCENT:"`",APOSTROPHE_ES:"\u00B4",I_ES:"\u00A1",INV_QUESTION_MARK:"\u00BF",POINT_ES:"\u00B7",C_WITH_CEDILLA_M:"\u00C7",
 AE_MINUS:"\u00E6",AE_MAJ:"\u00C6","0_MINUS":"\u00F8","0_MAJ":"\u00D8",A_DEGRE_MINUS:"\u00E5",A_DEGRE_MAJ:"\u00C5",CURRENCY_SIGN:"\u00A4",
 TILDE:"~",O_DIAERESIS_MINUS:"\u00F6",O_DIAERESIS_MAJ:"\u00D6",A_DIAERESIS_MINUS:"\u00E4",A_DIAERESIS_MAJ:"\u00C4",
 U_DIAERESIS_MINUS:"\u00FC",U_DIAERESIS_MAJ:"\u00DC",S_ESS_ZED:"\u00DF",O_WITH_GRAVE:"\u00F2",I_WITH_GRAVE:"\u00EC",
 M_ORDINAL_INDIC:"\u00BA",F_ORDINAL_INDIC:"\u00AA",LEFT_DOUBLE_QUOTE:"\u00AB",RIGHT_DOUBLE_QUOTE:"\u00BB",SPACING_CEDILLA:"\u00B8",
 CAPITAL_E_ACUTE:"\u00C9",SPACE:"Spc",BACK:"Del",TAB:"Tab",RETURN:"Enter",SHIFT:"Shift",CONTROL:"Ctrl",MENU:"Copy",CAPITAL:"Caps",
 ESCAPE:"Esc",LEFT:"\u2190",UP:"\u2191",RIGHT:"\u2192",DOWN:"\u2193",DELETE:"Clr",DECIMAL:"f."};
function cpcLabel(name){if(!name)return "?";if(name.startsWith("MINUS_"))return name.slice(6).toLowerCase();if(name.startsWith("MAJ_"))return name.slice(4);
 const f=/^NUMPAD([0-9])$/.exec(name);if(f)return "f"+f[1];if(Object.prototype.hasOwnProperty.call(LABELS,name))return LABELS[name];return name;}
let mapLoaded=false;
function renderMap(doc){let h="";const keys=Array.isArray(doc.keys)?doc.keys:[];
 if(keys.length){h+="<table id=maptable><thead><tr><th>PC key</th><th>CPC normal</th><th>CPC +Shift</th><th>Notes</th></tr></thead><tbody>";
  keys.forEach((k,i)=>{const pc=k.pc!==undefined?k.pc:keyName(k.kc);const note=k.nomod?"nomod":k.shift?"SHIFT":k.ctrl?"CTRL":"";
   const btn=(k.kc!==undefined||k.vk_num!==undefined)?"<button title=\"Send to CPC\" data-row=\""+i+"\">&#9654;</button> ":"";
   h+="<tr><td>"+esc(pc)+"</td><td>"+btn+esc(cpcLabel(k.vk))+"</td><td>"+(k.vk_s?esc(cpcLabel(k.vk_s)):"-")+"</td><td>"+esc(note)+"</td></tr>";});
  h+="</tbody></table>";}
 const hot=Array.isArray(doc.hotkeys)?doc.hotkeys:[];
 if(hot.length){h+="<h3>Emulator Hotkeys</h3><table><tr><th>Key</th><th>Modifier</th><th>Action</th></tr>";
  for(const k of hot){const m=[];if(k.ctrl)m.push("Ctrl");if(k.shift)m.push("Shift");h+="<tr><td>"+esc(keyName(k.kc))+"</td><td>"+esc(m.join("+"))+"</td><td>"+esc(k.action||"")+"</td></tr>";}
  h+="</table>";}
 const body=document.getElementById("mapbody");body.innerHTML=h;
 body.querySelectorAll("button[data-row]").forEach(b=>{const k=keys[+b.dataset.row];b.onclick=()=>{
  if(k.kc!==undefined){const n=parseInt(k.kc,16);if(!isNaN(n)&&n>=0x20&&n<=0x10FFFF){sendText(String.fromCodePoint(n)).catch(()=>{});return;}}
  if(k.vk_num!==undefined)sendVk(k.vk_num);};});}
document.getElementById("maptitle").onclick=()=>{const body=document.getElementById("mapbody");const open=body.style.display==="none";
 body.style.display=open?"block":"none";document.getElementById("maparrow").innerHTML=open?"&#9660;":"&#9654;";
 if(open&&!mapLoaded){mapLoaded=true;fetch("/api/keymap",{headers:hdrs(false)}).then(r=>{if(!r.ok)throw 0;return r.json();}).then(renderMap).catch(()=>{body.textContent="Error loading keymap";});}};
</script></body></html>
)QVHTML";
