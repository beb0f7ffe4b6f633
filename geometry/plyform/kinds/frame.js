export const variants = []; export const templates = []; export function build() { return []; }
