// SPDX-License-Identifier: MIT
// The report page's sorting and filtering, without a network: the rows stay
// in the page and are hidden or reordered in place.  Its hash is in the
// page's Content-Security-Policy (src/pictures/build.cmake computes it), so no
// other script runs there.
(function () {
  'use strict';
  var body = document.querySelector('#files tbody');
  if (!body) return;
  // Each row's keys read once: a page of 10,000 rows sorts in well under a
  // second when the comparisons read no attribute.
  var rows = Array.prototype.map.call(body.rows, function (row) {
    return {row: row, rank: Number(row.getAttribute('data-rank')), lost: Number(row.getAttribute('data-lost')),
            order: Number(row.getAttribute('data-order')), name: row.getAttribute('data-name'),
            lower: row.getAttribute('data-name').toLowerCase(), status: row.getAttribute('data-status'),
            kinds: row.getAttribute('data-kinds')};
  });
  var status = document.getElementById('filter-status');
  var kind = document.getElementById('filter-kind');
  var name = document.getElementById('filter-name');
  var sort = document.getElementById('sort');
  var shown = document.getElementById('shown');
  var keys = {
    status: function (a, b) { return b.rank - a.rank; },
    lost: function (a, b) { return b.lost - a.lost; },
    name: function (a, b) { return a.name < b.name ? -1 : a.name > b.name ? 1 : 0; },
    given: function () { return 0; }
  };
  var sorted = 'given', moved = false;
  // At most `limit` rows laid out at a time (the page's style shows the
  // first 500 until this script runs): a table of 10,000 rows takes the
  // browser seconds to lay out, each time it is reordered.
  var step = 500, limit = step;
  var more = document.getElementById('more');
  function apply() {
    var want = status.value, k = kind.value, text = name.value.toLowerCase(), count = 0;
    if (sort.value !== sorted) {
      rows.sort(function (a, b) { return keys[sort.value](a, b) || a.order - b.order; });
      sorted = sort.value;
    }
    // Only the rows shown are put in order, at the top; the hidden ones stay
    // where they are (moving 10,000 rows costs the browser seconds).
    // As the page came, the rows shown are in order already.
    var order = moved || sorted !== 'given' || want + k + text !== '';
    var fragment = document.createDocumentFragment();
    rows.forEach(function (r) {
      var visible = (want === '' || r.status === want) && (k === '' || r.kinds.indexOf(' ' + k + ' ') >= 0) &&
        (text === '' || r.lower.indexOf(text) >= 0);
      if (visible) ++count;
      var show = visible && count <= limit;
      if (r.row.hidden === show) r.row.hidden = !show;
      if (show && order) fragment.appendChild(r.row);
    });
    if (order) {
      body.insertBefore(fragment, body.firstChild);
      moved = true;
    }
    shown.textContent = Math.min(count, limit) + ' of ' + rows.length + ' files shown' +
      (count > limit ? ' (' + count + ' match)' : '');
    more.hidden = count <= limit;
  }
  more.addEventListener('click', function () { limit += step; apply(); });
  [status, kind, sort].forEach(function (control) {
    control.addEventListener('change', function () { limit = step; apply(); });
  });
  name.addEventListener('input', function () { limit = step; apply(); });
  // An inline picture (facetor-check's page) opens large in place.
  body.addEventListener('click', function (event) {
    var target = event.target;
    if (target.tagName === 'IMG' && target.classList.contains('inline')) target.classList.toggle('large');
  });
  apply();
  document.getElementById('files').classList.add('scripted');
})();
