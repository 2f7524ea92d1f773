import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { CamerasTab } from './cameras';

const reply = envelope({
  privacy_disabled: false,
  test: 'Each node is opened read-only.',
  cameras: [{ device: '/dev/video0', name: 'Cam', capture: true, driver: 'uvcvideo', bus: 'usb', openable: true, in_use_by: null }],
});

function fakeStream() {
  const tracks = [{ stop: vi.fn() }, { stop: vi.fn() }];
  return { tracks, stream: { getTracks: () => tracks } as unknown as MediaStream };
}

function withCamera(getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream>) {
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia: vi.fn(getUserMedia) }, configurable: true });
  return navigator.mediaDevices.getUserMedia as ReturnType<typeof vi.fn>;
}

afterEach(() => {
  Reflect.deleteProperty(navigator, 'mediaDevices');
});

describe('the camera preview', () => {
  it('asks for video only, and "Stop preview" stops every track', async () => {
    installMockBridge({ queries: { 'peripherals.cameras': reply } });
    const { tracks, stream } = fakeStream();
    const ask = withCamera(() => Promise.resolve(stream));
    renderWithClient(<CamerasTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'Live preview test' }));
    expect(await screen.findByLabelText('Webcam preview')).toBeInTheDocument();
    expect(ask).toHaveBeenCalledWith({ video: true, audio: false });
    fireEvent.click(screen.getByRole('button', { name: 'Stop preview' }));
    expect(tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    expect(screen.queryByLabelText('Webcam preview')).toBeNull();
  });

  it('releases the camera when the tab goes away', async () => {
    installMockBridge({ queries: { 'peripherals.cameras': reply } });
    const { tracks, stream } = fakeStream();
    withCamera(() => Promise.resolve(stream));
    const view = renderWithClient(<CamerasTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'Live preview test' }));
    await screen.findByLabelText('Webcam preview');
    view.unmount();
    expect(tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
  });

  it('shows a refusal as the preview text and keeps the device table', async () => {
    installMockBridge({ queries: { 'peripherals.cameras': reply } });
    withCamera(() => Promise.reject(new DOMException('denied', 'NotAllowedError')));
    renderWithClient(<CamerasTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'Live preview test' }));
    await waitFor(() =>
      expect(
        screen.getByText(
          'Live preview unavailable in this webview (NotAllowedError). The device check above verifies the camera opens and supports capture.',
        ),
      ).toBeInTheDocument(),
    );
    expect(screen.getByText('/dev/video0')).toBeInTheDocument();
  });
});
