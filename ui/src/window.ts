import { invoke } from './bridge';

// The window is undecorated: these are the title bar's own buttons.
export const minimizeWindow = () => invoke('plugin:window|minimize');
export const toggleMaximize = () => invoke('plugin:window|toggle_maximize');
export const closeWindow = () => invoke('plugin:window|close');
export const startDragging = () => invoke('plugin:window|start_dragging');
export const isMaximized = () => invoke<boolean>('plugin:window|is_maximized');
