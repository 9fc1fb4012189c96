// A file dropped anywhere on the page. While one is dragged over the page,
// `zone` (a layer over the whole page) says where it can go; a drop hands
// the first file to `take`. Drags that carry no file (a selection of text,
// a link) are left to the browser.
export function acceptDrops(zone, take) {
  let depth = 0; // dragenter and dragleave come for each element passed
  const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
  const show = (shown) => {
    zone.hidden = !shown;
  };
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth += 1;
    show(true);
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) show(false);
  });
  document.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth = 0;
    show(false);
    const file = event.dataTransfer.files[0];
    if (file) take(file);
  });
}
