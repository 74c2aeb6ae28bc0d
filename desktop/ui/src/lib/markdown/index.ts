export { trimmingTrailingEmptyBlocks } from './trim';
export { renderPreview } from './preview';
export { plainFirstLine, plainText } from './plain';
