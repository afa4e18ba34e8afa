// The one road to the native side: commands (`invoke`), events (`listen`), channels a command
// streams over, and the calling window's label. Errors come back as the program's own sentence,
// a plain string, and are shown exactly as sent.

type EventMessage<T> = { event: string; payload: T };

interface NativeBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(name: string, fn: (message: EventMessage<unknown>) => void): () => void;
  Channel: new (onmessage?: (message: unknown) => void) => NativeChannel;
  label: string;
}

interface NativeChannel {
  id: number;
  onmessage: ((message: unknown) => void) | null;
  close(): void;
}

declare global {
  interface Window {
    __MORVIK__?: NativeBridge;
  }
}

const NOT_HERE = 'The Morvik program is not running behind this page.';

function native(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__MORVIK__;
}

export const isNative = (): boolean => native() !== undefined;

export const windowLabel = (): string => native()?.label ?? 'main';

export const isViewerWindow = (): boolean => windowLabel().startsWith('viewer-');

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = native();
  if (!bridge) return Promise.reject(NOT_HERE);
  return bridge.invoke(name, args) as Promise<T>;
}

export function listen<T = unknown>(name: string, fn: (payload: T) => void): () => void {
  const bridge = native();
  if (!bridge) return () => {};
  return bridge.listen(name, (m) => fn(m.payload as T));
}

export function channel<T = unknown>(onmessage: (message: T) => void): NativeChannel | undefined {
  const bridge = native();
  return bridge ? new bridge.Channel(onmessage as (m: unknown) => void) : undefined;
}

// Sends an event from this page to every window and to the native side.
export function emit(name: string, payload: unknown = null): Promise<void> {
  return invoke<void>('plugin:event|emit', { event: name, payload });
}

// The sentence to show for a failed call: the native side's own words, untouched.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
