// Renders a ZPL file to a PNG with the zpl-renderer-js package (an independent ZPL
// renderer), for the graphics tests: node zpl_render.cjs in.zpl out.png widthMm heightMm dpmm
// The package is looked up in QUILLBOX_NODE_MODULES (default /opt/quillbox-node/node_modules).
const fs = require('fs');
const path = require('path');
const modules = process.env.QUILLBOX_NODE_MODULES || '/opt/quillbox-node/node_modules';
let renderer;
try {
  renderer = require(path.join(modules, 'zpl-renderer-js'));
} catch (e) {
  console.error('zpl-renderer-js not found in ' + modules);
  process.exit(2);
}
(async () => {
  const { api } = await renderer.ready;
  const zpl = fs.readFileSync(process.argv[2], 'latin1');
  const png = await api.zplToBase64Async(zpl, Number(process.argv[4]), Number(process.argv[5]),
                                         Number(process.argv[6]));
  fs.writeFileSync(process.argv[3], Buffer.from(png, 'base64'));
  process.exit(0);
})().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
