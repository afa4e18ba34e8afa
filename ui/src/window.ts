import { call } from './commands';

// The window is undecorated: these are the title bar's own buttons.
export const minimizeWindow = () => call('plugin:window|minimize');
export const toggleMaximize = () => call('plugin:window|toggle_maximize');
export const closeWindow = () => call('plugin:window|close');
export const startDragging = () => call('plugin:window|start_dragging');
export const isMaximized = () => call('plugin:window|is_maximized');
