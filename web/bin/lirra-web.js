#!/usr/bin/env node
// Starts the bridge between a running lirra and the browser page.

import { startBridge } from '../lib/bridge.js';
import { lirraVersion } from '../lib/version.js';
import { COMMAND_PORT, EVENT_PORT } from '../lib/wire.js';

const HELP = `Usage: lirra-web [options]

Connects to a lirra simulator on this machine as a front end (command port
${COMMAND_PORT}, event port ${EVENT_PORT}) and serves a page that shows and steers the run.
Start the simulator first (for example: DBG=led,am,boot,temp lirra -gui -t=0 30), or
after: the bridge keeps retrying until it is there.

Options:
  --port=N          HTTP port of the page on 127.0.0.1 (default 8580; 0 picks a free one)
  --positions=FILE  draw each node where it stands: a CSV of node,x,y in metres,
                    as lirra-topology --positions writes it
  --connectivity=FILE
                    the connectivity file the simulator was given with -rf=:
                    its links are drawn, coloured by bit-error probability
                    (without --positions the nodes are placed by them)
  --lossy=FILE      the same as --connectivity
  --nodes=N         nodes to show before the simulator reports its count
  --log-lines=N     debug lines the bridge and the page keep (default 2000)
  --paused          start paused: the run waits until a page resumes it
  --ack-ahead=N     event acknowledgements written ahead while running free
                    (default 256; under a speed limit at most 64 of them; 0:
                    answer each event as it comes, which is slower)
  --command-port=N  the simulator's command port (default ${COMMAND_PORT})
  --event-port=N    the simulator's event port (default ${EVENT_PORT})
  --version         print the version of lirra this bridge belongs to
  -h, --help        show this help
`;

function fail(message) {
  process.stderr.write(`lirra-web: ${message}\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { port: 8580, lossyFile: null, positionsFile: null, nodes: 0, logLines: 2000, sim: {} };
  const int = (name, value, min, max) => {
    const n = Number(value);
    if (!/^\d+$/.test(value) || n < min || n > max) fail(`${name} must be a whole number from ${min} to ${max}`);
    return n;
  };
  const WITH_VALUE = new Set(['--port', '--positions', '--connectivity', '--lossy', '--nodes', '--log-lines',
    '--ack-ahead', '--command-port', '--event-port']);
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    // "--name VALUE" as well as "--name=VALUE".
    if (WITH_VALUE.has(arg)) {
      if (i + 1 >= argv.length) fail(`${arg} needs a value (see --help)`);
      arg = `${arg}=${argv[++i]}`;
    }
    if (arg === '--paused') {
      opts.sim.paused = true;
      continue;
    }
    if (arg === '--version') {
      process.stdout.write(`lirra-web (lirra) ${lirraVersion()}\n`);
      process.exit(0);
    }
    if (arg === '-h' || arg === '--help') {
      process.stdout.write(HELP);
      process.exit(0);
    }
    const m = /^--([a-z-]+)=(.*)$/.exec(arg);
    if (!m) fail(`unknown argument ${arg} (see --help)`);
    const [, name, value] = m;
    switch (name) {
      case 'port':
        opts.port = int('--port', value, 0, 65535);
        break;
      case 'lossy':
      case 'connectivity':
        if (!value) fail(`--${name} needs a file`);
        opts.lossyFile = value;
        break;
      case 'positions':
        if (!value) fail('--positions needs a file');
        opts.positionsFile = value;
        break;
      case 'nodes':
        opts.nodes = int('--nodes', value, 0, 1000);
        break;
      case 'log-lines':
        opts.logLines = int('--log-lines', value, 1, 1_000_000);
        break;
      case 'ack-ahead':
        opts.sim.window = int('--ack-ahead', value, 0, 65536);
        break;
      case 'command-port':
        opts.sim.commandPort = int('--command-port', value, 1, 65535);
        break;
      case 'event-port':
        opts.sim.eventPort = int('--event-port', value, 1, 65535);
        break;
      default:
        fail(`unknown option --${name} (see --help)`);
    }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
let bridge;
try {
  bridge = await startBridge(opts);
} catch (err) {
  if (err.code === 'EADDRINUSE') fail(`port ${opts.port} is in use; choose another with --port=N`);
  if (err.code === 'ENOENT') fail(`cannot read ${err.path}: no such file`);
  if (err.code === 'EISDIR') fail(`cannot read ${err.path}: it is a folder`);
  if (err.code === 'EACCES') fail(`cannot read ${err.path}: permission denied`);
  fail(err.message);
}
process.stdout.write(`lirra-web: open ${bridge.url} (simulator at ${bridge.link.status().address})\n`);
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, async () => {
    await bridge.close();
    process.exit(0);
  });
}
