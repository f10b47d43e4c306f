'use strict';
// Stand-in for the recorder's web server: a small HTTP/TCP server that takes
// a viewer's connection, reads its first request and hands the connection,
// with the bytes it read, to a module's hand-over socket through the addon.
//
//   node handoff_web_server.js <hand-over socket path>
//
// Reports on standard output, one JSON line each (the addon's own
// "passing fd N" lines come in between):
//   {"event":"listening","port":N}                      listening on 127.0.0.1
//   {"event":"handed","text":s,"bytes":n,"sent":r,"fd":d} one hand-off done
//   {"event":"failed","reason":s}                       a hand-off that did not happen
// Ends when its standard input closes, so it never outlives the test.
const net = require('node:net');

const ADDON = process.env.SOCKFERRY_ADDON;
if (!ADDON || process.argv.length !== 3) {
  process.stderr.write('usage: SOCKFERRY_ADDON=sockferry.node node handoff_web_server.js <socket>\n');
  process.exit(2);
}
const { fdTransfer } = require(ADDON);
const HAND_OVER = process.argv[2];
const MAX_REQUEST = 64 * 1024;

function report(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

// Node goes on reading a paused socket into its own buffer, where bytes the
// viewer sends while the hand-over socket connects would stay for good (a
// POST's Base64 requests right behind its header). Stop the handle itself;
// Node still counts it as reading, so it does not start it again before the
// socket is dropped.
function stopReading(viewer) {
  viewer.pause();
  viewer._handle.readStop();
}

function handOff(viewer, text) {
  const pipe = net.connect(HAND_OVER);
  pipe.on('error', (err) => {
    report({ event: 'failed', reason: `hand-over socket: ${err.code}` });
    viewer.destroy();
  });
  pipe.on('connect', () => {
    if (!viewer._handle) {
      report({ event: 'failed', reason: 'viewer gone before the hand-off' });
      pipe.destroy();
      return;
    }
    const fd = viewer._handle.fd;
    // The addon sends a string as UTF-8; requests are ASCII, so their bytes
    // arrive as they were read.
    const str = text.toString('utf8');
    const sent = fdTransfer(pipe._handle.fd, str, fd);
    report({ event: 'handed', text: str, bytes: Buffer.byteLength(str), sent, fd });
    // The module has its own copy now; dropping ours closes nothing for the
    // viewer. destroy, not end: a shutdown would end the viewer's connection.
    viewer.destroy();
    // One hand-off per connection: the module closes its end after it.
    pipe.destroy();
  });
}

const server = net.createServer((viewer) => {
  let chunks = [];
  let size = 0;
  viewer.on('error', () => {});
  viewer.on('data', (chunk) => {
    chunks.push(chunk);
    size += chunk.length;
    const text = Buffer.concat(chunks, size);
    chunks = [text];
    if (text.includes('\r\n\r\n')) {
      viewer.removeAllListeners('data');
      stopReading(viewer);
      // Every byte read so far goes along: a POST may carry its first
      // request right behind its header.
      handOff(viewer, text);
    } else if (size > MAX_REQUEST) {
      report({ event: 'failed', reason: 'request too long' });
      viewer.destroy();
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  report({ event: 'listening', port: server.address().port });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
