// What the quick-capture window's voice key needs to know of its card that
// the interface store does not say: whether the 4-second "Added" shows.
export const cardFace = $state({ added: false });
