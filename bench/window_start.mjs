// Start-up of the real window under Xvfb: time from starting the process to the first answer of `boot` in
// the page, and the resident memory after start-up of the program's own process and, separately, of the web
// view's processes. Runs the test build (the release program with test settings) in a home of its own.
//
//   node bench/window_start.mjs [starts]
import { readFile, readdir } from "node:fs/promises";
import {
  close_window,
  find_windows,
  launch,
  make_home,
  sleep,
  start_display,
  start_fake_service,
  wait_until,
} from "../tests/window/support/window.mjs";

const starts = Number(process.argv[2] ?? 7);

async function memory_of(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const rss = Number(status.match(/VmRSS:\s+(\d+)/)[1]);
  let pss = NaN;
  try {
    pss = Number((await readFile(`/proc/${pid}/smaps_rollup`, "utf8")).match(/Pss:\s+(\d+)/)[1]);
  } catch {}
  const name = (await readFile(`/proc/${pid}/comm`, "utf8")).trim();
  return { pid, name, rss_kib: rss, pss_kib: pss };
}

async function children_of(pid) {
  const found = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) found.push(Number(entry));
    } catch {}
  }
  return found;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => (kib / 1024).toFixed(1);

const display = await start_display();
const service = await start_fake_service();
const times = [];
let memory = null;
try {
  // One home for every start, as a user has: the first start also fills the caches a new home lacks.
  const home = await make_home(display.display);
  for (let i = 0; i < starts; i++) {
    const started = process.hrtime.bigint();
    const program = launch(home, ["--keystore", "memory", "--print-answers", ...service.program_args]);
    let booted = null;
    program.child.stdout.on("data", (chunk) => {
      if (booted === null && String(chunk).includes('"answered":"boot"')) booted = process.hrtime.bigint();
    });
    await wait_until(() => booted !== null, "the boot answer", 20000, 5);
    times.push(Number(booted - started) / 1e6);
    if (i === starts - 1) {
      // Memory once the page has settled.
      await sleep(2000);
      const own = await memory_of(program.child.pid);
      const web = [];
      for (const child of await children_of(program.child.pid)) web.push(await memory_of(child));
      memory = { own, web };
    }
    const [id] = await find_windows(display.display);
    if (id) await close_window(display.display, id);
    await Promise.race([program.done, sleep(3000)]);
    await program.stop();
  }
  await home.remove();
} finally {
  await service.stop();
  await display.stop();
}

console.log(`window start → first boot answer, ${starts} starts under Xvfb (target ≤ 1000 ms):`);
console.log(`  median ${median(times).toFixed(0)} ms, first ${times[0].toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms`);
console.log(`  all: ${times.map((t) => t.toFixed(0)).join(" ")} ms`);
console.log("resident memory after start-up (RSS / PSS):");
console.log(`  program (${memory.own.name}): ${mib(memory.own.rss_kib)} MiB / ${mib(memory.own.pss_kib)} MiB`);
let rss = 0;
let pss = 0;
for (const process of memory.web) {
  console.log(`  web view ${process.name}: ${mib(process.rss_kib)} MiB / ${mib(process.pss_kib)} MiB`);
  rss += process.rss_kib;
  pss += process.pss_kib;
}
console.log(`  web view processes together: ${mib(rss)} MiB / ${mib(pss)} MiB`);
