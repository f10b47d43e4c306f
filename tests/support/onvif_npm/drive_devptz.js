// Drives the npm onvif client (a test peer, never part of the system)
// through the device-management and PTZ operations it shares with ours,
// against the ONVIF camera fixture, and prints each call's error (or null)
// as one JSON line.
//
//   node drive_devptz.js --host H --port P --user U --password W
'use strict';

const { Cam } = require('onvif');

function arg(name, fallback) {
    const i = process.argv.indexOf('--' + name);
    return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

function done(result) {
    process.stdout.write(JSON.stringify(result) + '\n');
    process.exit(0);
}

const profile = 'profile_1';

// The operations in the order the test compares them; the values are the
// ones the test gives nvc_probe.
const calls = [
    ['GetDeviceInformation', (cam, cb) => cam.getDeviceInformation(cb)],
    ['GetNetworkInterfaces', (cam, cb) => cam.getNetworkInterfaces(cb)],
    ['GetNetworkDefaultGateway', (cam, cb) => cam.getNetworkDefaultGateway(cb)],
    ['SetNetworkDefaultGateway', (cam, cb) => cam.setNetworkDefaultGateway({ IPv4Address: '10.0.0.1' }, cb)],
    ['GetDNS', (cam, cb) => cam.getDNS(cb)],
    ['SetDNS', (cam, cb) => cam.setDNS({
        fromDHCP: false,
        DNSManual: [{ type: 'IPv4', IPv4Address: '10.0.0.53' }, { type: 'IPv4', IPv4Address: '0.0.0.0' }],
    }, cb)],
    ['GetNetworkProtocols', (cam, cb) => cam.getNetworkProtocols(cb)],
    ['GetNTP', (cam, cb) => cam.getNTP(cb)],
    ['SetNTP', (cam, cb) => cam.setNTP({ fromDHCP: false, NTPManual: [{ type: 'DNS', DNSname: 'ntp.example' }] }, cb)],
    ['GetUsers', (cam, cb) => cam.getUsers(cb)],
    ['CreateUsers', (cam, cb) => cam.createUsers([{ username: 'guest', password: 'pw', userLevel: 'Operator' }], cb)],
    ['SetUser', (cam, cb) => cam.setUsers([{ username: 'guest', password: 'pw', userLevel: 'Operator' }], cb)],
    ['DeleteUsers', (cam, cb) => cam.deleteUsers(['guest'], cb)],
    ['GetPresets', (cam, cb) => cam.getPresets({ profileToken: profile }, cb)],
    ['GotoPreset', (cam, cb) => cam.gotoPreset({ profileToken: profile, preset: 'preset_2' }, cb)],
    ['SetPreset', (cam, cb) => cam.setPreset({ profileToken: profile, presetName: 'Door' }, cb)],
    ['RemovePreset', (cam, cb) => cam.removePreset({ profileToken: profile, presetToken: 'preset_2' }, cb)],
    ['ContinuousMove', (cam, cb) => cam.continuousMove({ profileToken: profile, x: 0.5, y: 0, onlySendPanTilt: true },
        cb)],
    ['Stop', (cam, cb) => cam.stop({ profileToken: profile, panTilt: true, zoom: true }, cb)],
    // Last, and to the address it already has: the client goes on at the
    // address it sets.
    ['SetNetworkInterfaces', (cam, cb) => cam.setNetworkInterfaces({
        interfaceToken: 'eth0',
        networkInterface: {
            enabled: true,
            IPv4: { enabled: true, manual: { address: '127.0.0.1', prefixLength: 8 }, DHCP: false },
        },
    }, cb)],
];

function runAll(cam) {
    const errors = {};
    let i = 0;
    const next = () => {
        if (i === calls.length) {
            done({ error: null, calls: errors });
            return;
        }
        const [name, call] = calls[i++];
        call(cam, (err) => {
            errors[name] = err ? String(err.message || err) : null;
            next();
        });
    };
    next();
}

const cam = new Cam({
    hostname: arg('host', '127.0.0.1'),
    port: parseInt(arg('port', '80'), 10),
    username: arg('user', undefined),
    password: arg('password', undefined),
    timeout: 10000,
    preserveAddress: true,
}, function (err) {
    if (err) {
        done({ error: String(err.message || err) });
        return;
    }
    runAll(this);
});
cam.on('error', () => {});
