'use strict';
// The web server's hand-over through the real sockferry addon: connects to a
// source on 127.0.0.1:PORT and passes that connection, with a text, to one
// of the modules' hand-over sockets; prints {"sent":N} and ends once the
// module has closed the pipe connection.
//
//   SOCKFERRY_ADDON=sockferry.node node handover_node.js <socket> <port> <text>
const net = require('node:net');

const ADDON = process.env.SOCKFERRY_ADDON;
if (!ADDON || process.argv.length !== 5) {
  process.stderr.write('usage: SOCKFERRY_ADDON=sockferry.node node handover_node.js <socket> <port> <text>\n');
  process.exit(2);
}
const { fdTransfer } = require(ADDON);
const [path, port, text] = process.argv.slice(2);

function fail(err) {
  process.stderr.write(`hand-over failed: ${err.message}\n`);
  process.exit(1);
}

const source = net.connect(Number(port), '127.0.0.1', () => {
  // The module reads the connection from here on: node must read nothing.
  source.pause();
  source._handle.readStop();
  const pipe = net.connect(path, () => {
    const sent = fdTransfer(pipe._handle.fd, text, source._handle.fd);
    process.stdout.write(JSON.stringify({ sent }) + '\n');
    // The module holds its own copy; destroy, not end, so nothing is shut down.
    source.destroy();
    pipe.on('close', () => process.exit(sent > 0 ? 0 : 1));
    pipe.resume();
  });
  pipe.on('error', fail);
});
source.on('error', fail);
