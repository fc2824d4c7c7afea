/*
 * Serves the pages' style sheet from a constant in the program, so the answer depends on no file.
 * The sheet meets the pages only through element and class names: WaitingPage writes index,
 * initial, head, back, prefix and count, and a name changed on one side must be changed on the
 * other. The text is a raw string with the delimiter css, so its quotes and parentheses stand as
 * they are, and it ends at the first closing parenthesis followed by css and a double quote.
 */
#include "web/pages.h"

namespace web {

namespace {

// One small sheet for every page: a single column that fits a 360-pixel
// phone and stays readable wide; no colour carries meaning.
constexpr char kStylesheet[] = R"css(*,*::before,*::after{box-sizing:border-box}
html{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;line-height:1.45;color:#111;background:#fff;-webkit-text-size-adjust:100%}
body{margin:0 auto;max-width:52rem;padding:0 1rem 2rem}
header{border-bottom:2px solid #111;padding:.75rem 0 .5rem;margin-bottom:1rem}
.bureau{font-size:1.25rem;font-weight:700;margin:0}
.date{margin:.1rem 0 .4rem;color:#444}
nav a{display:inline-block;margin:0 1rem .25rem 0;padding:.35rem 0;font-weight:600}
a{color:#0645ad}
nav a[aria-current]{color:#111;text-decoration:none;border-bottom:3px solid #111}
a:focus,input:focus,button:focus{outline:3px solid #111;outline-offset:2px}
h1{font-size:1.45rem;line-height:1.2;margin:.5rem 0 .75rem}
h2{font-size:1.2rem;margin:1.25rem 0 .5rem}
h3{font-size:1rem;margin:.5rem 0 .25rem}
form{margin:1rem 0}
label{display:block;font-weight:600;margin-bottom:.25rem}
.row{display:flex;flex-wrap:wrap;gap:.5rem}
input{flex:1 1 12rem;min-width:0;font:inherit;font-size:1.1rem;padding:.5rem;border:2px solid #111;border-radius:3px;text-transform:uppercase}
button{font:inherit;font-size:1.1rem;font-weight:600;padding:.5rem 1.25rem;border:2px solid #111;border-radius:3px;background:#111;color:#fff;cursor:pointer}
.hint{font-size:.9rem;color:#444;margin:.25rem 0 0}
.error{font-weight:600;border-left:4px solid #111;padding-left:.75rem}
table{border-collapse:collapse;width:100%;max-width:32rem}
th,td{text-align:left;padding:.4rem .5rem;border-bottom:1px solid #bbb;vertical-align:top}
thead th{border-bottom:2px solid #111}
.results tbody th{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:1.05rem;white-space:nowrap}
td.cards{font-weight:700}
.none td,td.none{font-style:italic;color:#444}
.index{display:flex;flex-wrap:wrap;gap:.25rem;margin:1rem 0}
.index a{min-width:2.4rem;text-align:center;margin:0;padding:.4rem .2rem;border:1px solid #888;border-radius:3px;text-decoration:none}
.initial{border-top:1px solid #888;margin-top:1rem}
.prefix ul{list-style:none;margin:0 0 .5rem;padding:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(9rem,1fr));gap:0 1rem}
.prefix li{font-family:ui-monospace,"DejaVu Sans Mono",monospace;display:flex;justify-content:space-between;border-bottom:1px dotted #bbb;padding:.1rem 0}
.count{font-weight:700;padding-left:.5rem}
.initial .head{position:sticky;top:0;z-index:1;display:flex;flex-wrap:wrap;justify-content:space-between;align-items:center;gap:0 1rem;background:#fff;border-bottom:1px solid #bbb;margin-bottom:.25rem}
.head h2{margin:.4rem 0}
.back{margin:.3rem 0}
.back a{display:inline-block;padding:.3rem .75rem;border:1px solid #888;border-radius:3px;font-weight:600}
.by-mail a{overflow-wrap:anywhere}
figure{margin:1rem 0}
.chart{width:100%;height:auto;max-width:40rem;display:block}
.chart text{font-size:14px;fill:#111}
.chart .title{font-size:16px;font-weight:700}
.chart .packet{fill:#333}
.chart .mail{fill:#fff;stroke:#333}
@media (max-width:30rem){.chart text{font-size:19px}.chart .title{font-size:21px}}
.legend{display:flex;flex-wrap:wrap;gap:.25rem 1.25rem;margin-top:.5rem;font-size:.95rem}
.key{display:inline-block;width:1rem;height:1rem;margin-right:.4rem;vertical-align:-.15rem}
.key.packet{background:#333}
.key.mail{border:2px solid #333;background:#fff}
.key.missing{background:repeating-linear-gradient(135deg,#999 0 1px,#fff 1px 4px)}
.scroll{overflow-x:auto;background:linear-gradient(to right,#fff 30%,rgba(255,255,255,0)),linear-gradient(to left,#fff 30%,rgba(255,255,255,0)) 100% 0,radial-gradient(farthest-side at 0 50%,rgba(0,0,0,.25),rgba(0,0,0,0)),radial-gradient(farthest-side at 100% 50%,rgba(0,0,0,.25),rgba(0,0,0,0)) 100% 0;background-repeat:no-repeat;background-size:2.5rem 100%,2.5rem 100%,.9rem 100%,.9rem 100%;background-attachment:local,local,scroll,scroll}
.ways{display:flex;flex-wrap:wrap;gap:0 2rem}
.ways .scroll{flex:1 1 18rem;min-width:0}
caption{text-align:left;font-weight:700;font-size:1.1rem;padding:.75rem 0 .25rem}
.figures th,.figures td{padding:.4rem .3rem}
.figures th{white-space:nowrap}
.figures td,.figures thead th+th{text-align:right;font-variant-numeric:tabular-nums}
.figures td.none{text-align:left}
@media (max-width:30rem){.figures{font-size:.85rem}.figures th,.figures td{padding:.35rem .25rem}}
)css";

}  // namespace

// Some rules work only together. The sticky .head needs its white background and z-index, or the
// callsigns would show through as they scroll beneath it. In .scroll the two white gradients move
// with the content and the two shadows stay with the box, so a shadow is covered once its end of
// the table is reached. The input's uppercase changes only what is shown: the browser sends the
// letters as typed.
HttpResponse Stylesheet() {
  // Only the type and the body are set below; the rest stays as HttpResponse starts out.
  HttpResponse response;
  response.ContentType = "text/css; charset=utf-8";
  // Copies the characters up to the terminating zero into the response, so each call gives a body
  // of its own and the constant stays as it is.
  response.Body = kStylesheet;
  return response;
}

}  // namespace web
