// The Devices page in the real window: the camera table, and what the
// window grants the page: the video-only stream of the camera preview (the
// test build's fake camera), and nothing with a microphone.
const t = window.__zorqTest;
const ask = async (constraints) => {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    const kinds = stream.getTracks().map((k) => k.kind);
    stream.getTracks().forEach((k) => k.stop());
    return `granted:${kinds.join(',')}`;
  } catch (e) {
    return e && e.name ? e.name : String(e);
  }
};
await t.go('peripherals');
await t.tab('Cameras');
const tables = [...document.querySelectorAll('main [data-total-rows]')];
const out = {
  cameraRows: tables.length ? Number(tables[0].getAttribute('data-total-rows')) : 0,
  noWebcam: t.text().includes('No webcam detected'),
  hasMediaDevices: !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia),
};
out.video = await ask({ video: true, audio: false });
out.videoAndAudio = await ask({ video: true, audio: true });
out.audio = await ask({ audio: true });
return out;
