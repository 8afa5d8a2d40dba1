// The report page's sorting and filtering, without a network: the rows stay
// in the page and are hidden or reordered in place.  Its hash is in the
// page's Content-Security-Policy (src/page/build.cmake computes it), so no
// other script runs there.
(function () {
  'use strict';
  var body = document.querySelector('#files tbody');
  if (!body) return;
  var rows = Array.prototype.slice.call(body.rows);
  var status = document.getElementById('filter-status');
  var kind = document.getElementById('filter-kind');
  var name = document.getElementById('filter-name');
  var sort = document.getElementById('sort');
  var shown = document.getElementById('shown');
  var number = function (row, key) { return Number(row.getAttribute(key)); };
  var keys = {
    status: function (a, b) { return number(b, 'data-rank') - number(a, 'data-rank'); },
    lost: function (a, b) { return number(b, 'data-lost') - number(a, 'data-lost'); },
    name: function (a, b) {
      var x = a.getAttribute('data-name'), y = b.getAttribute('data-name');
      return x < y ? -1 : x > y ? 1 : 0;
    },
    given: function () { return 0; }
  };
  function apply() {
    var want = status.value, k = kind.value, text = name.value.toLowerCase(), count = 0;
    var order = rows.slice().sort(function (a, b) {
      return keys[sort.value](a, b) || number(a, 'data-order') - number(b, 'data-order');
    });
    var fragment = document.createDocumentFragment();
    order.forEach(function (row) {
      var visible = (want === '' || row.getAttribute('data-status') === want) &&
        (k === '' || row.getAttribute('data-kinds').indexOf(' ' + k + ' ') >= 0) &&
        (text === '' || row.getAttribute('data-name').toLowerCase().indexOf(text) >= 0);
      row.hidden = !visible;
      if (visible) ++count;
      fragment.appendChild(row);
    });
    body.appendChild(fragment);
    shown.textContent = count + ' of ' + rows.length + ' files shown';
  }
  [status, kind, sort].forEach(function (control) { control.addEventListener('change', apply); });
  name.addEventListener('input', apply);
  // An inline picture (facetor-check's page) opens large in place.
  body.addEventListener('click', function (event) {
    var target = event.target;
    if (target.tagName === 'IMG' && target.classList.contains('inline')) target.classList.toggle('large');
  });
  apply();
})();
